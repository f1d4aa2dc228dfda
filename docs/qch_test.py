#!/usr/bin/python3
"""The Qt help file holds Glimm's manual: read as Qt's help engine reads it, with sqlite3.

    qch_test.py GLIMM_QCH
"""
import sqlite3
import sys


def main(path):
    with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as help_file:
        namespaces = [name for (name,) in help_file.execute("SELECT Name FROM NamespaceTable")]
        assert namespaces == ["org.glimm.glimm.110"], namespaces
        pages = {name: title for name, title in help_file.execute(
            "SELECT Name, Title FROM FileNameTable")}
        assert "glimm::TGlimmage Class Reference" in pages.get(
            "classglimm_1_1TGlimmage.html", ""), sorted(pages)[:20]
        for page in ("index.html", "classglimm_1_1TextSource.html",
                     "classglimm_1_1StringList.html"):
            assert page in pages, f"no {page}"
        keywords = {name for (name,) in help_file.execute("SELECT Name FROM IndexTable")}
        for wanted in ("Execute()", "setText(const QString &text)", "TextChanged()",
                       "setExceptionHandler(ExceptionHandler handler)", "UiFont()"):
            assert any(keyword.startswith(wanted.split("(")[0]) for keyword in keywords), wanted
    print("qch: the TGlimmage page and the API's index entries are there")


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except AssertionError as failure:
        print(f"qch_test: {failure}", file=sys.stderr)
        sys.exit(1)
