#include <glimm/glimmage.h>

#include "cli/command_line.h"
#include "cli/startup.h"
#include "feeds/followed_file.h"
#include "feeds/input_lines.h"
#include "feeds/text_feed.h"
#include "marquee_probe.h"
#include "named_cases.h"
#include "standard_error.h"
#include "text/message_text.h"
#include "window/message_memo.h"
#include "window/unit1.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace glimm::app {
namespace {

using namespace glimm::testing;

// Long enough for any change to be seen, and never reached when all is well.
constexpr int Patience = 10'000;

// The texts a feed hands over, one at a time, as they come.
class Arrivals {
public:
    explicit Arrivals(TextFeed& feed)
        : spy_(&feed, &TextFeed::textArrived)
    {
    }

    QString next()
    {
        if (spy_.isEmpty() && !spy_.wait(Patience)) {
            ADD_FAILURE() << "no text arrived";
            return QStringLiteral("<none>");
        }
        return spy_.takeFirst().at(0).toString();
    }

    bool none() const { return spy_.isEmpty(); }

private:
    QSignalSpy spy_;
};

class FollowedFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeInPlace("First");
        feed = std::make_unique<FollowedFile>(QFile::encodeName(path), QStringLiteral("First"));
        arrivals = std::make_unique<Arrivals>(*feed);
    }

    // Truncated and written in two writes, as a shell's `>` and a slow writer do.
    void writeInPlace(const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const qsizetype half = bytes.size() / 2;
        file.write(bytes.first(half));
        file.flush();
        file.write(bytes.sliced(half));
    }

    // Written beside it and renamed over it, as editors and `mv` do.
    void renameOver(const QByteArray& bytes)
    {
        const QString beside = dir.filePath(QStringLiteral(".sign.txt.new"));
        QFile file(beside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        ASSERT_EQ(
            ::rename(QFile::encodeName(beside).constData(), QFile::encodeName(path).constData()),
            0);
    }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("sign.txt"));
    std::unique_ptr<FollowedFile> feed;
    std::unique_ptr<Arrivals> arrivals;
};

TEST_F(FollowedFileTest, TakesTheNewTextHoweverTheFileIsReplaced)
{
    writeInPlace("Written in place");
    EXPECT_EQ(arrivals->next(), "Written in place");

    renameOver("Renamed over");
    EXPECT_EQ(arrivals->next(), "Renamed over");

    ASSERT_TRUE(QFile::remove(path));
    feed->readNow();
    EXPECT_TRUE(arrivals->none()) << "a deleted file left the text as it was";
    writeInPlace("Made again");
    EXPECT_EQ(arrivals->next(), "Made again");

    renameOver("Renamed over once more");
    EXPECT_EQ(arrivals->next(), "Renamed over once more");
}

TEST_F(FollowedFileTest, RefusesARewriteThatBreaksTheRulesAndKeepsFollowing)
{
    const QByteArray said = standardErrorOf([this] {
        writeInPlace(QByteArray("bad\0text", 8));
        feed->readNow();
    });
    EXPECT_TRUE(arrivals->none());
    EXPECT_TRUE(said.startsWith("glimm: " + QFile::encodeName(path) + ": ")) << said.toStdString();
    EXPECT_TRUE(said.contains("NUL")) << said.toStdString();
    EXPECT_EQ(said.count('\n'), 1);

    // Read again for a change elsewhere in the folder, it is not refused twice.
    const QByteArray again = standardErrorOf([this] { feed->readNow(); });
    EXPECT_EQ(again, "");

    writeInPlace("Good again");
    EXPECT_EQ(arrivals->next(), "Good again");
}

TEST_F(FollowedFileTest, ABusyFolderDoesNotKeepTheFileFromBeingRead)
{
    // Other files come and go in the folder far more often than the quiet period lasts,
    // as an editor's or a build's scratch files do.
    QTimer busy;
    int writes = 0;
    QObject::connect(&busy, &QTimer::timeout, [&] {
        QFile::remove(dir.filePath(QStringLiteral("scratch-%1").arg(writes)));
        QFile other(dir.filePath(QStringLiteral("scratch-%1").arg(++writes)));
        EXPECT_TRUE(other.open(QIODevice::WriteOnly));
    });
    busy.start(FollowedFile::QuietPeriod / 4);
    writeInPlace("Read all the same");
    EXPECT_EQ(arrivals->next(), "Read all the same");
    EXPECT_GT(writes, 0);
}

TEST_F(FollowedFileTest, TheSameTextIsNotHandedOverAgain)
{
    writeInPlace("Second");
    EXPECT_EQ(arrivals->next(), "Second");
    renameOver("Second");
    feed->readNow();
    writeInPlace("Third");
    EXPECT_EQ(arrivals->next(), "Third");
}

TEST_F(FollowedFileTest, AChangeMadeBeforeTheWatchStartsIsShown)
{
    // Read at start, changed before the window and its watch were up: nothing changes
    // after that, and the sign shows the new text all the same.
    feed.reset();
    writeInPlace("Changed meanwhile");
    feed = std::make_unique<FollowedFile>(QFile::encodeName(path), QStringLiteral("First"));
    arrivals = std::make_unique<Arrivals>(*feed);
    EXPECT_EQ(arrivals->next(), "Changed meanwhile");
}

// At boot the file often comes later than the sign.
TEST_F(FollowedFileTest, AFileThatIsNotThereYetIsWaitedForAndShownOnceItIs)
{
    feed.reset();
    ASSERT_TRUE(QFile::remove(path));
    const QByteArray said = standardErrorOf(
        [&] { feed = std::make_unique<FollowedFile>(QFile::encodeName(path), QString()); });
    EXPECT_EQ(said, "glimm: " + QFile::encodeName(path) +
                        " does not exist yet; the sign shows it once it does\n");
    arrivals = std::make_unique<Arrivals>(*feed);
    feed->readNow();
    EXPECT_TRUE(arrivals->none());
    renameOver("Here at last");
    EXPECT_EQ(arrivals->next(), "Here at last");
}

TEST_F(FollowedFileTest, AFileWrittenWithoutPauseIsShownWhileItIsWritten)
{
    // Appended to 20 times a second for longer than the test waits: the quiet period
    // never comes, and the longest wait must.
    writeInPlace("Growing");
    QTimer writer;
    int appends = 0;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("!");
        ++appends;
    });
    writer.start(50);
    const QString shown = arrivals->next();
    EXPECT_TRUE(writer.isActive());
    EXPECT_TRUE(shown.startsWith("Growing")) << shown.toStdString();
}

TEST_F(FollowedFileTest, AFileItsWriterHoldsOpenIsShownOnlyOnceItIsClosed)
{
    // As `(printf 'Closed today because of'; sleep 3; printf ' a burst pipe') > sign.txt`:
    // the first half stands for longer than the longest wait of a closed file.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("Closed today because of");
    file.flush();
    QSignalSpy early(feed.get(), &TextFeed::textArrived);
    EXPECT_FALSE(early.wait(FollowedFile::LongestWait + FollowedFile::QuietPeriod * 2))
        << "shown half-written: " << early.value(0).value(0).toString().toStdString();
    file.write(" a burst pipe");
    file.close();
    EXPECT_EQ(arrivals->next(), "Closed today because of a burst pipe");
}

// One way of replacing a followed file, as writers do it, step by step in real time: the
// feed must show only whole texts, never one half-written or one emptied for a moment.
struct ReplacementCase : NamedCase {
    std::function<void(const QString& path)> write;
    // Every text the feed may show meanwhile, the last of them last.
    std::vector<const char*> whole;
};

class FollowedFileReplaced : public FollowedFileTest,
                             public ::testing::WithParamInterface<ReplacementCase> {};

// Writes `bytes` to `path` in one go and closes it, as `printf ... > path` does.
void writeClosed(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST_P(FollowedFileReplaced, ShowsOnlyWholeTexts)
{
    QSignalSpy shown(feed.get(), &TextFeed::textArrived);
    GetParam().write(path);
    const QString last = QString::fromUtf8(GetParam().whole.back());
    QDeadlineTimer patience(Patience);
    while ((shown.isEmpty() || shown.last().at(0).toString() != last) && !patience.hasExpired()) {
        shown.wait(100);
    }
    // Anything still coming from a half-written file comes within the quiet period.
    QTest::qWait(FollowedFile::QuietPeriod * 2);
    QStringList texts;
    for (const QList<QVariant>& arrival : shown) {
        texts.append(arrival.at(0).toString());
    }
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.last(), last) << texts.join(QStringLiteral(" | ")).toStdString();
    for (const QString& text : texts) {
        EXPECT_TRUE(std::any_of(GetParam().whole.begin(), GetParam().whole.end(),
                                [&](const char* whole) { return text == QLatin1String(whole); }))
            << "shown: '" << text.toStdString() << "'";
    }
}

INSTANTIATE_TEST_SUITE_P(
    FollowedFileTest, FollowedFileReplaced,
    ::testing::Values(
        // printf second > f; sleep 1; (printf 'THIRD, first half '; sleep 3; printf 'and
        // second half') > f: the closed write's longest wait ends while the next writer
        // holds the file open.
        ReplacementCase{{"AClosedWriteThenOneHeldOpen"},
                        [](const QString& path) {
                            writeClosed(path, "second");
                            QTest::qWait(1000);
                            QFile file(path);
                            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                            file.write("THIRD, first half ");
                            file.flush();
                            QTest::qWait(FollowedFile::LongestWait + 1000);
                            file.write("and second half");
                        },
                        {"second", "THIRD, first half and second half"}},
        // : > f; sleep 0.08; printf ... > f
        ReplacementCase{{"TruncatedThenWrittenMomentsLater"},
                        [](const QString& path) {
                            writeClosed(path, "");
                            QTest::qWait(80);
                            writeClosed(path, "After a truncate");
                        },
                        {"After a truncate"}},
        // A file rewritten without pause, each time emptied and written 60 ms later: the
        // longest wait must not find it empty.
        ReplacementCase{{"EmptiedAndWrittenWithoutPause"},
                        [](const QString& path) {
                            for (int round = 0; round < 24; ++round) {
                                writeClosed(path, "");
                                QTest::qWait(60);
                                writeClosed(path, "Round");
                                QTest::qWait(60);
                            }
                            writeClosed(path, "");
                            QTest::qWait(60);
                            writeClosed(path, "Done");
                        },
                        {"Round", "Done"}},
        // Overwritten in place, without truncating, slowly, by a writer that holds it.
        ReplacementCase{{"OverwrittenInPlaceWhileHeld"},
                        [](const QString& path) {
                            QFile file(path);
                            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                            for (const char* piece : {"Re", "pla", "ced"}) {
                                file.write(piece);
                                file.flush();
                                QTest::qWait(FollowedFile::LongestWait / 2 + 200);
                            }
                        },
                        {"Replaced"}}),
    caseName);

TEST_F(FollowedFileTest, ACharacterCutAtTheEndWaitsForItsRestAndIsRefusedOnlyIfItStays)
{
    // Written five bytes at a time, each piece closed, as a slow script appends: the first
    // two pieces end inside a character.
    const QByteArray whole = "Gr\xC3\xB6\xC3\x9F"
                             "e 3\xE2\x80\xAF"
                             "cm";
    const QByteArray said = standardErrorOf([&] {
        for (qsizetype at = 0; at < whole.size(); at += 5) {
            QFile file(path);
            ASSERT_TRUE(file.open(at == 0 ? QIODevice::WriteOnly | QIODevice::Truncate
                                          : QIODevice::Append));
            file.write(whole.mid(at, 5));
            file.close();
            feed->readNow();
        }
    });
    EXPECT_EQ(said, "") << "a character not yet whole is no refusal";
    EXPECT_EQ(arrivals->next(), QString::fromUtf8(whole));

    const QByteArray stays = standardErrorOf([&] {
        writeInPlace("Gr\xC3");
        feed->readNow();
        feed->readNow();
    });
    EXPECT_TRUE(stays.contains("not valid UTF-8")) << stays.toStdString();
    EXPECT_TRUE(arrivals->none());
}

// Writes `bytes` to the file `path`, named by its bytes, in one go.
void writeFile(const QByteArray& path, const QByteArray& bytes)
{
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0) << path.toStdString();
    ASSERT_EQ(::write(descriptor, bytes.constData(), bytes.size()), bytes.size());
    ::close(descriptor);
}

// Something put where the followed path leads, and what the feed makes of it: a text it
// shows or a refusal it says once. `before` lays out the folder, `followed` is the path
// within it, `swap` makes the change.
struct PathCase : NamedCase {
    QByteArray followed;
    std::function<void()> before;
    std::function<void()> swap;
    const char* shows = nullptr;
    const char* refuses = nullptr;
};

// The folder every case works in; a case's functions run with it as the current folder.
class FollowedPath : public ::testing::TestWithParam<PathCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::chdir(QFile::encodeName(dir.path()).constData()), 0);
    }
    void TearDown() override { ::chdir("/"); }

    QTemporaryDir dir;
};

TEST_P(FollowedPath, IsFollowedWhateverStandsThere)
{
    const PathCase& change = GetParam();
    change.before();
    const QByteArray followed = QFile::encodeName(dir.path()) + '/' + change.followed;
    FollowedFile feed(followed, QStringLiteral("First"));
    Arrivals arrivals(feed);

    const QByteArray said = standardErrorOf([&] {
        change.swap();
        if (change.refuses != nullptr) {
            // Read at once and again: an open that waited for a writer would hang here.
            feed.readNow();
            feed.readNow();
        } else {
            EXPECT_EQ(arrivals.next(), change.shows);
        }
    });
    if (change.refuses != nullptr) {
        EXPECT_TRUE(arrivals.none());
        EXPECT_EQ(said.count('\n'), 1) << said.toStdString();
        EXPECT_TRUE(said.contains(change.refuses)) << said.toStdString();
        EXPECT_TRUE(said.endsWith("the sign keeps its text\n")) << said.toStdString();
    } else {
        EXPECT_EQ(said, "");
    }

    // Whatever happened, a good file put back is shown.
    if (::unlink(followed.constData()) != 0) {
        ::rmdir(followed.constData());
    }
    writeFile(followed, "Good again");
    EXPECT_EQ(arrivals.next(), "Good again");
}

void writeFirst()
{
    writeFile("sign.txt", "First");
}

void replaceWith(const char* made)
{
    ASSERT_EQ(::rename(made, "sign.txt"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    FollowedFile, FollowedPath,
    ::testing::Values(PathCase{{"FifoRenamedOver"},
                               "sign.txt",
                               writeFirst,
                               [] {
                                   ASSERT_EQ(::mkfifo("new", 0644), 0);
                                   replaceWith("new");
                               },
                               nullptr,
                               "not a regular file"},
                      PathCase{{"LinkToAFifo"},
                               "sign.txt",
                               writeFirst,
                               [] {
                                   ASSERT_EQ(::mkfifo("pipe", 0644), 0);
                                   ASSERT_EQ(::symlink("pipe", "link"), 0);
                                   replaceWith("link");
                               },
                               nullptr,
                               "not a regular file"},
                      PathCase{{"DirectoryInItsPlace"},
                               "sign.txt",
                               writeFirst,
                               [] {
                                   ASSERT_EQ(::unlink("sign.txt"), 0);
                                   ASSERT_EQ(::mkdir("sign.txt", 0755), 0);
                               },
                               nullptr,
                               "is a directory"},
                      PathCase{
                          {"LinkSwappedBetweenFilesStampedAlike"},
                          "sign.txt",
                          [] {
                              // Same size, same times: only which file it is tells them apart.
                              writeFile("a.txt", "First");
                              writeFile("b.txt", "Bravo");
                              const timespec when[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
                              ASSERT_EQ(::utimensat(AT_FDCWD, "a.txt", when, 0), 0);
                              ASSERT_EQ(::utimensat(AT_FDCWD, "b.txt", when, 0), 0);
                              ASSERT_EQ(::symlink("a.txt", "sign.txt"), 0);
                          },
                          [] {
                              ASSERT_EQ(::symlink("b.txt", "new"), 0);
                              replaceWith("new");
                          },
                          "Bravo"},
                      PathCase{{"FolderLinkSwapped"},
                               "current/sign.txt",
                               [] {
                                   ASSERT_EQ(::mkdir("release1", 0755), 0);
                                   ASSERT_EQ(::mkdir("release2", 0755), 0);
                                   writeFile("release1/sign.txt", "First");
                                   writeFile("release2/sign.txt", "Second release");
                                   ASSERT_EQ(::symlink("release1", "current"), 0);
                               },
                               [] {
                                   ASSERT_EQ(::symlink("release2", "next"), 0);
                                   ASSERT_EQ(::rename("next", "current"), 0);
                               },
                               "Second release"},
                      PathCase{{"FolderMovedAwayAndAnotherMovedIn"},
                               "live/sign.txt",
                               [] {
                                   ASSERT_EQ(::mkdir("live", 0755), 0);
                                   writeFile("live/sign.txt", "First");
                               },
                               [] {
                                   ASSERT_EQ(::mkdir("staged", 0755), 0);
                                   writeFile("staged/sign.txt", "Staged");
                                   ASSERT_EQ(::rename("live", "old"), 0);
                                   ASSERT_EQ(::rename("staged", "live"), 0);
                               },
                               "Staged"},
                      PathCase{{"NameThatIsNotUtf8"},
                               "sign\xff.txt",
                               [] { writeFile("sign\xff.txt", "First"); },
                               [] { writeFile("sign\xff.txt", "Rewritten"); },
                               "Rewritten"}),
    caseName);

// A pipe's far end, written by the test, read by the feed.
class InputLinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::pipe(ends), 0);
        // The test writes and the feed reads on one thread: a full pipe must not block.
        ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
        feed = std::make_unique<InputLines>(ends[0]);
        arrivals = std::make_unique<Arrivals>(*feed);
    }
    void TearDown() override
    {
        closeInput();
        ::close(ends[0]);
    }

    void send(const QByteArray& bytes)
    {
        qsizetype at = 0;
        while (at < bytes.size()) {
            const ssize_t written = ::write(ends[1], bytes.constData() + at,
                                            static_cast<std::size_t>(bytes.size() - at));
            ASSERT_TRUE(written > 0 || errno == EAGAIN);
            at += std::max<ssize_t>(written, 0);
            // The pipe holds 64 KiB: the feed reads the rest as it goes.
            QCoreApplication::processEvents();
        }
    }
    void closeInput()
    {
        if (ends[1] >= 0) {
            ::close(std::exchange(ends[1], -1));
        }
    }

    int ends[2] = {-1, -1};
    std::unique_ptr<InputLines> feed;
    std::unique_ptr<Arrivals> arrivals;
};

TEST_F(InputLinesTest, EachWholeLineIsTheWholeText)
{
    send("Hello\n");
    EXPECT_EQ(arrivals->next(), "Hello");
    send("World\r\nhalf");
    EXPECT_EQ(arrivals->next(), "World");
    send(" and the rest\n");
    EXPECT_EQ(arrivals->next(), "half and the rest");
    send("\n");
    EXPECT_EQ(arrivals->next(), "") << "an empty line clears the text";
}

TEST_F(InputLinesTest, ABadLineIsRefusedAndALaterGoodOneShows)
{
    QByteArray tooLong(MaxMessageBytes + 10, 'x');
    const QByteArray said = standardErrorOf([&] {
        send(QByteArray("bad\0line\n", 9) + "\xC3\x28\n" + tooLong + "\nGood\n");
        EXPECT_EQ(arrivals->next(), "Good");
    });
    const QList<QByteArray> lines = said.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3) << said.toStdString();
    EXPECT_TRUE(lines[0].startsWith("glimm: standard input, line 1: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("NUL"));
    EXPECT_TRUE(lines[1].contains("line 2: ") && lines[1].contains("UTF-8"));
    EXPECT_TRUE(lines[2].contains("line 3: ") && lines[2].contains("1 MiB"));
    EXPECT_TRUE(arrivals->none());
}

TEST_F(InputLinesTest, AtTheEndTheLastLineCountsAndTheFeedStops)
{
    QSignalSpy ended(feed.get(), &InputLines::ended);
    send("Last words without a line end");
    closeInput();
    EXPECT_EQ(arrivals->next(), "Last words without a line end");
    EXPECT_TRUE(ended.count() == 1 || ended.wait(Patience));
    EXPECT_TRUE(feed->atEnd());
}

TEST(InputLinesFromAFile, AFileOnStandardInputIsReadToItsEnd)
{
    // `glimm --follow --file - < news.txt`: a regular file is always readable.
    QTemporaryFile news;
    ASSERT_TRUE(news.open());
    news.write("First\nSecond\nLast\n");
    news.flush();
    news.seek(0);
    InputLines feed(news.handle());
    QSignalSpy ended(&feed, &InputLines::ended);
    QStringList texts;
    QObject::connect(&feed, &TextFeed::textArrived,
                     [&texts](const QString& text) { texts += text; });
    EXPECT_TRUE(ended.wait(Patience));
    EXPECT_EQ(texts, QStringList({"Last"})) << "lines read in one go: only the last shows";
}

TEST_F(InputLinesTest, AFloodOfLinesIsHandedOverAsItsNewestAndItsRefusalsAreCounted)
{
    // 100,000 lines as fast as a pipe takes them, every tenth one refused.
    QByteArray flood;
    for (int line = 1; line <= 100'000; ++line) {
        flood +=
            line % 10 == 0 ? QByteArray("bad\xFF\n") : "line " + QByteArray::number(line) + '\n';
    }
    flood += "the end\n";
    QStringList texts;
    QObject::connect(feed.get(), &TextFeed::textArrived,
                     [&texts](const QString& text) { texts += text; });
    const QByteArray said = standardErrorOf([&] {
        send(flood);
        QTimer second;
        second.start(1100);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !texts.isEmpty() && texts.last() == "the end"; },
                                    Patience));
        // The count of what was not said comes at the end of its second.
        QSignalSpy counted(&second, &QTimer::timeout);
        EXPECT_TRUE(counted.wait(Patience));
    });
    EXPECT_LT(texts.size(), 1000) << "one hand-over a read, not one a line";
    const QList<QByteArray> lines = said.trimmed().split('\n');
    EXPECT_LE(lines.size(), 10) << said.left(2000).toStdString();
    EXPECT_TRUE(lines.first().contains("line 10: ")) << lines.first().toStdString();
    EXPECT_TRUE(said.contains("more refused in the last second")) << said.left(2000).toStdString();
}

// A feed the test speaks for, in a window wired as the program wires it.
class FakeFeed : public TextFeed {
public:
    void boardRunning(bool running) override { told.push_back(running); }
    std::vector<bool> told;
};

class WindowFeed : public EmptyRun {};

TEST_F(WindowFeed, ANewTextGoesToTheMemoAndTheBoardWhetherItRunsOrNot)
{
    TForm1 form;
    form.show();
    auto& board = *form.Glimmage1;
    FakeFeed feed;
    QObject::connect(&feed, &TextFeed::textArrived, &form, &TForm1::takeText);
    QObject::connect(&feed, &TextFeed::switchAsked, &form, &TForm1::runBoard);

    emit feed.textArrived(QStringLiteral("Paused text"));
    EXPECT_EQ(form.Memo1->toPlainText(), "Paused text");
    EXPECT_EQ(board.Text(), "Paused text");
    EXPECT_FALSE(board.Enabled());

    emit feed.switchAsked(true);
    EXPECT_TRUE(board.Enabled());
    emit feed.switchAsked(true);
    EXPECT_TRUE(board.Enabled()) << "start on a running board leaves it running";
    emit feed.textArrived(QStringLiteral("Running text"));
    EXPECT_EQ(board.Text(), "Running text");
    EXPECT_TRUE(board.Enabled());
    emit feed.switchAsked(false);
    EXPECT_FALSE(board.Enabled());
}

TEST_F(WindowFeed, AStreamOfLargeTextsLeavesTheWindowTimeToAnswer)
{
    // A text of a megabyte every 100 ms: the memo takes a good part of a second over each.
    // An event-loop probe records how late a 10 ms timer fires meanwhile.
    // Inside a running event loop, as the program runs the window.
    inRunningEventLoop([&] {
        TForm1 form;
        form.show();
        FakeFeed feed;
        ConnectFeed(form, feed);
        form.Glimmage1->setEnabled(true);
        std::array<QString, 2> texts;
        for (int i = 0; i < 50'000; ++i) {
            texts[0] += QStringLiteral("word%1 abcdefghijkl ").arg(i % 10);
            texts[1] += QStringLiteral("text%1 mnopqrstuvwx ").arg(i % 10);
        }

        QElapsedTimer clock;
        clock.start();
        std::vector<qint64> lateness;
        qint64 due = 10;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            lateness.push_back(std::max<qint64>(0, clock.elapsed() - due));
            due = clock.elapsed() + 10;
        });
        probe.start(10);
        int sent = 0;
        QTimer sender;
        QObject::connect(&sender, &QTimer::timeout, [&] {
            emit feed.textArrived(texts[static_cast<std::size_t>(sent % 2)]);
            if (++sent == 20) {
                sender.stop();
            }
        });
        sender.start(100);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sent == 20; }, 120'000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.Glimmage1->Text() == texts[1]; }, 60'000))
            << "the newest text reaches the board";
        probe.stop();

        std::sort(lateness.begin(), lateness.end());
        ASSERT_FALSE(lateness.empty());
        EXPECT_LT(lateness[lateness.size() / 2], 100)
            << "median lateness; the worst was " << lateness.back() << " ms";
    });
}

TEST_F(WindowFeed, TheFeedHearsWhetherTheBoardRuns)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sign.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("From a file");
    file.close();
    const CommandLine command =
        ReadCommandLine(QStringList{"glimm", "--follow", "--start", "--file", path});
    ASSERT_TRUE(command.options && command.options->feed);
    TForm1 form;
    ShowMainWindow(form, *command.options);
    const auto feed = StartFeed(form, *command.options);
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(form.Glimmage1->Text(), "From a file");
    EXPECT_TRUE(form.Glimmage1->Enabled());
    Arrivals arrivals(*feed);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("Changed");
    file.close();
    EXPECT_EQ(arrivals.next(), "Changed");
    EXPECT_EQ(form.Glimmage1->Text(), "Changed");
    EXPECT_TRUE(form.Glimmage1->Enabled());
}

} // namespace
} // namespace glimm::app
