#!/usr/bin/python3
"""The Qt help file holds Glimm's manual: read as Qt's help engine reads it, with sqlite3.
Neither it nor the HTML manual names a folder of the machine it was built on.

    qch_test.py GLIMM_QCH HTML_DIR FOLDER...
"""
import pathlib
import sqlite3
import sys
import zlib


def without_build_folders(qch, html, folders):
    """Fails on any page, title or keyword that names one of `folders`."""
    texts = [(str(page), page.read_text(errors="replace"))
             for page in pathlib.Path(html).rglob("*") if page.is_file()]
    with sqlite3.connect(f"file:{qch}?mode=ro", uri=True) as help_file:
        texts += [(f"title of {name}", title) for name, title in help_file.execute(
            "SELECT Name, Title FROM FileNameTable")]
        texts += [("a keyword", name) for (name,) in help_file.execute(
            "SELECT Name FROM IndexTable")]
        # Qt compresses each file: a 4-byte length, then zlib; an empty file has no data.
        texts += [(f"qch file {row}", zlib.decompress(data[4:]).decode(errors="replace"))
                  for row, data in help_file.execute("SELECT Id, Data FROM FileDataTable")
                  if data]
    for where, text in texts:
        for folder in folders:
            assert folder not in text, f"{where} names {folder}"


def main(path, version):
    with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as help_file:
        namespaces = [name for (name,) in help_file.execute("SELECT Name FROM NamespaceTable")]
        assert namespaces == [f"org.glimm.glimm.{version.replace('.', '')}"], namespaces
        pages = {name: title for name, title in help_file.execute(
            "SELECT Name, Title FROM FileNameTable")}
        assert "glimm::TGlimmage Class Reference" in pages.get(
            "classglimm_1_1TGlimmage.html", ""), sorted(pages)[:20]
        for page in ("index.html", "classglimm_1_1TextSource.html",
                     "classglimm_1_1StringList.html"):
            assert page in pages, f"no {page}"
        keywords = {name for (name,) in help_file.execute("SELECT Name FROM IndexTable")}
        for wanted in ("glimm::TGlimmage::Execute()", "glimm::TGlimmage::setText(",
                       "glimm::TGlimmage::TextChanged()", "glimm::StringList::Text() const",
                       "glimm::TextSource::Text() const", "glimm::setExceptionHandler(",
                       "glimm::UiFont()", "glimm::TGlimmage::Auto"):
            assert any(keyword.startswith(wanted) for keyword in keywords), wanted
        # Every entry of a member (one with an anchor in its page) says whose it is: a
        # member's name alone is ambiguous.
        unscoped = sorted(name for (name,) in help_file.execute(
            "SELECT Name FROM IndexTable WHERE Anchor IS NOT NULL AND Anchor != ''")
            if not name.startswith("glimm"))
        assert not unscoped, f"index entries without their scope: {unscoped[:5]}"
        for page in ("example_hosts.html", "python.html", "quick.html"):
            assert page in pages, f"no {page}"
        # The picture of the widget, in the help file as on the main page.
        files = {name for (name,) in help_file.execute("SELECT Name FROM FileNameTable")}
        assert "marquee.png" in files, "the manual has no picture of the marquee"
    print("qch: the TGlimmage page and the API's index entries are there")


if __name__ == "__main__":
    try:
        main(sys.argv[1], sys.argv[2])
        without_build_folders(sys.argv[1], sys.argv[3], sys.argv[4:])
        print("qch and html: no folder of the build machine")
    except AssertionError as failure:
        print(f"qch_test: {failure}", file=sys.stderr)
        sys.exit(1)
