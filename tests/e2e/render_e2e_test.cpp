// The program rendering the sign as a person runs it: on no display, to files, to a pipe,
// to a terminal, and when it cannot write.
#include "../named_cases.h"
#include "../render_frames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using glimm::testing::decodeAnimation;

// The names in `folder` as the system has them, bytes and all, sorted.
QByteArrayList namesInDir(const QByteArray& folder)
{
    // Names stay as bytes because a QString can't hold a name that is not valid UTF-8 unchanged;
    // leftInDir goes through QString and would not do for the test that writes the byte 0xFF.
    QByteArrayList names;
    DIR* listing = ::opendir(folder.constData());
    // A folder that can't be opened gives an empty list, so a comparison with expected names fails
    // as a plain mismatch.
    if (listing == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names += name;
        }
    }
    ::closedir(listing);
    // readdir promises no order, and callers compare the result with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// What one run gave back. A status of -1 remains when `run` gave up; no exit code, being 0 to 255,
// equals it, so a caller's check of the status fails as well.
struct Outcome {
    int status = -1;
    QByteArray output;
    QByteArray errors;
};

// Google Test builds a new fixture for each test, so each one starts with an empty folder of its
// own and can demand that nothing, or exactly its output, is in it afterwards.
class Render : public ::testing::Test {
protected:
    // The environment of a machine with no window system at all.
    static QProcessEnvironment noDisplay()
    {
        // Starts from the environment of the test process, so PATH survives and `run` can find
        // `sh` and `bash` by name.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}) {
            // QT_QPA_PLATFORM goes too: a platform chosen for the test run itself would otherwise
            // be inherited and hide that the program can't manage alone.
            environment.remove(QString::fromLatin1(name));
        }
        return environment;
    }

    // The arguments travel as a list with no shell between, so paths and texts need no quoting.
    Outcome glimm(const QStringList& arguments, const QString& outputFile = {})
    {
        return run(QStringLiteral(GLIMM_BINARY), arguments, outputFile);
    }

    // Blocks until the program has ended. It takes any program, not just the binary under test, so
    // that a test can wrap the binary in a shell that pipes input, sets limits or makes odd names.
    static Outcome run(const QString& program, const QStringList& arguments,
                       const QString& outputFile = {})
    {
        QProcess process;
        process.setProcessEnvironment(noDisplay());
        // With a file named here the program writes straight to it, and `output` in the result
        // stays empty.
        if (!outputFile.isEmpty()) {
            process.setStandardOutputFile(outputFile);
        }
        process.start(program, arguments);
        // Gives the program end of file on its standard input, so that reading from it can't hold
        // the run until the time limit.
        process.closeWriteChannel();
        Outcome result;
        // False after two minutes, and also when the program could not be started; an end by a
        // signal counts as a failure too. ASSERT macros need a void function, so the failure is
        // recorded by hand and the untouched result returned.
        if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit) {
            ADD_FAILURE() << "the program did not end by itself";
            process.kill();
            // Waits for the kill to take effect, so that no running process is left when `process`
            // is destroyed.
            process.waitForFinished();
            return result;
        }
        result.status = process.exitCode();
        result.output = process.readAllStandardOutput();
        result.errors = process.readAllStandardError();
        return result;
    }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Hidden entries count, so a temporary whose name begins with a dot is seen as left behind,
    // and so is an empty folder. Entries that QDir classes as system files, such as a FIFO, are
    // not listed.
    QStringList leftInDir() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // Removed with all it holds when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(Render, WritesTheSameGifToAFileAndToAPipeWithNoDisplay)
{
    const Outcome toFile = glimm({"--render", path("sign.gif"), "--seconds", "1", "Glimm"});
    EXPECT_EQ(toFile.status, 0);
    // Standard error is a pipe here, not a terminal, so a successful render has to be silent: no
    // progress either.
    EXPECT_EQ(toFile.errors, "");
    EXPECT_EQ(toFile.output, "");

    const Outcome toPipe = glimm({"--render", "-", "--seconds", "1", "Glimm"});
    EXPECT_EQ(toPipe.status, 0);
    EXPECT_EQ(toPipe.errors, "");
    QFile file(path("sign.gif"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Byte for byte, which also requires that two separate runs of the same command line draw and
    // encode alike.
    EXPECT_EQ(toPipe.output, file.readAll());

    // A second at 120 ms a step: nine steps, the last one reaching past the second.
    const auto animation = decodeAnimation(toPipe.output, "gif");
    // Eight steps make 960 ms, short of the 1000 asked for, so a ninth is drawn and the animation
    // lasts 1080 ms.
    EXPECT_EQ(animation.frames.size(), 9U);
    EXPECT_EQ(animation.loopCount, -1);
    for (const int milliseconds : animation.milliseconds) {
        EXPECT_EQ(milliseconds, 120);
    }
}

TEST_F(Render, TheTextComesFromAFileOrStandardInput)
{
    QFile text(path("text"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("Glimm");
    // Closing flushes what QFile has buffered; the program could otherwise find the file empty.
    text.close();
    const Outcome fromFile = glimm({"--render", "-", "--file", path("text")});
    const Outcome fromWords = glimm({"--render", "-", "Glimm"});
    EXPECT_EQ(fromFile.status, 0);
    // Without this, two runs that both wrote nothing would pass the comparison below.
    EXPECT_FALSE(fromFile.output.isEmpty());
    EXPECT_EQ(fromFile.output, fromWords.output);

    // The argument after the script becomes `$0`, so the path of the binary needs no quoting
    // inside the script. `echo -n` adds no newline, which keeps the text equal to the other two,
    // and a pipeline's status is that of its last command, here the program.
    const Outcome fromInput =
        run(QStringLiteral("sh"),
            {"-c", "echo -n Glimm | \"$0\" --render - --file -", QStringLiteral(GLIMM_BINARY)});
    EXPECT_EQ(fromInput.status, 0);
    EXPECT_EQ(fromInput.output, fromWords.output);
}

TEST_F(Render, RefusesWhatItCannotWriteInOneLineAndLeavesNothing)
{
    // The arguments that should be refused, and a part of the message that must say why.
    struct Case {
        QStringList arguments;
        const char* says;
    };
    // In turn: a suffix that is no known output, a folder that does not exist, a height of 20
    // where 32 is the least, and a length one second past the limit.
    const QList<Case> cases{
        {{"--render", path("sign.png")}, "cannot tell what to write"},
        {{"--render", path("missing/sign.gif")}, "missing/sign.gif: No such file or directory"},
        {{"--render", path("sign.gif"), "--size", "100x20"}, "at least 1x32"},
        {{"--render", path("sign.gif"), "--seconds", "601"}, "at most 600"},
    };
    for (const Case& refused : cases) {
        SCOPED_TRACE(refused.arguments.join(' ').toStdString());
        // A valid text is added to each case, so that its own arguments are the one thing to
        // refuse.
        const Outcome result = glimm(refused.arguments + QStringList{"Glimm"});
        // Status 2 is a refusal before any work; a render that fails on the way ends with 1, as
        // the tests of failing writes below expect.
        EXPECT_EQ(result.status, 2);
        // The message ends in a newline, so one newline means exactly one line.
        EXPECT_EQ(result.errors.count('\n'), 1) << result.errors.toStdString();
        EXPECT_TRUE(result.errors.startsWith("glimm: "));
        EXPECT_TRUE(result.errors.contains(refused.says)) << result.errors.toStdString();
    }
    // Three of the cases name a file in this folder; a program that created its output before
    // checking the arguments would leave an empty one here.
    EXPECT_EQ(leftInDir(), QStringList());
}

TEST_F(Render, AWriteThatFailsHalfWayLeavesNoFile)
{
    // The file system takes 16 KiB of the file and no more.
    const Outcome result =
        run(QStringLiteral("bash"),
            {"-c", "trap '' XFSZ; ulimit -f 16; exec \"$@\"", "bash", QStringLiteral(GLIMM_BINARY),
             "--render", path("sign.gif"), "--size", "1920x256", "--seconds", "20", "Glimm"});
    // The empty trap makes bash ignore SIGXFSZ, and an ignored signal stays ignored across exec.
    // The write that crosses the limit then returns EFBIG, whose text is "File too large". The
    // large size and the 20 seconds are there to make the GIF outgrow the limit.
    EXPECT_EQ(result.status, 1) << "a failure on the way, not a refused command line";
    EXPECT_TRUE(result.errors.contains("cannot write")) << result.errors.toStdString();
    EXPECT_TRUE(result.errors.contains("File too large")) << result.errors.toStdString();
    EXPECT_EQ(result.errors.count('\n'), 1);
    EXPECT_EQ(leftInDir(), QStringList());
}

TEST_F(Render, AFileSizeLimitFailsTheWriteWithoutEndingTheProgramByItsSignal)
{
    // No trap this time: SIGXFSZ would end the program where it stands, its temporary left.
    const Outcome result =
        run(QStringLiteral("bash"),
            {"-c", "ulimit -f 16; exec \"$@\"", "bash", QStringLiteral(GLIMM_BINARY), "--render",
             path("sign.gif"), "--size", "1920x256", "--seconds", "20", "Glimm"});
    // By default SIGXFSZ kills the process, which `run` would report as a failure with status -1.
    // Status 1 and a message show that the program got past the signal and saw the write fail.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors.count('\n'), 1) << result.errors.toStdString();
    EXPECT_TRUE(result.errors.contains("File too large")) << result.errors.toStdString();
    EXPECT_EQ(leftInDir(), QStringList());
}

// A machine that cannot give a frame's memory: one line and status 1, for every format,
// and nothing left. Under the sanitizers, which reserve terabytes of address space up
// front, their allocator is held to a size instead of the address space.
TEST_F(Render, AFrameThereIsNoMemoryForFailsInOneLine)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // With no limit set, the shell script is just the exec; the allocator options below do the
    // limiting.
    const QString limit = QString();
#else
    // The number is in KiB, so about 390 MiB for all that is mapped, libraries included. At four
    // bytes a pixel a frame of 8192x8192 takes 256 MiB of that, and one of 6000x6000 about 137.
    const QString limit = QStringLiteral("ulimit -v 400000; ");
#endif
    for (const char* output : {"sign.gif", "sign.webp", "frames/"}) {
        SCOPED_TRACE(output);
        QProcessEnvironment environment = noDisplay();
        for (const char* options : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
            const QString name = QString::fromLatin1(options);
            // Added after a colon to whatever options the test run already has, so those stay in
            // force. 100 MB is less than either frame size needs: 6000x6000 at four bytes a pixel
            // is 144 MB. A build without sanitizers ignores both variables.
            environment.insert(name, environment.value(name) +
                                         QStringLiteral(":allocator_may_return_null=1:"
                                                        "max_allocation_size_mb=100"));
        }
        // Started by hand because `run` would set its own environment, without the allocator
        // options.
        QProcess render;
        render.setProcessEnvironment(environment);
        render.start(
            QStringLiteral("bash"),
            {"-c", limit + "exec \"$@\"", "bash", QStringLiteral(GLIMM_BINARY), "--render",
             path(output), "--size",
             QString::fromLatin1(QByteArray(output).endsWith(".webp") ? "6000x6000" : "8192x8192"),
             "--seconds", "0.3", "Hello"});
        ASSERT_TRUE(render.waitForFinished(120'000));
        // The sanitizer's own word on the allocation it refused is not the program's.
        static const QRegularExpression sanitizerWarning(
            QStringLiteral("==\\d+==WARNING: \\w+Sanitizer failed to allocate [^\\n]*\\n"));
        // The pattern takes the newline along with the warning, so the count of lines below sees
        // what the program itself said.
        const QByteArray errors =
            QString::fromUtf8(render.readAllStandardError()).remove(sanitizerWarning).toUtf8();
        EXPECT_EQ(render.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(render.exitCode(), 1) << errors.toStdString();
        EXPECT_EQ(errors.count('\n'), 1) << errors.toStdString();
        EXPECT_TRUE(errors.startsWith("glimm: ")) << errors.toStdString();
        // Checked in each round, so that something left by one format is not blamed on the next.
        // For `frames/` even an empty folder would count.
        EXPECT_EQ(leftInDir(), QStringList());
    }
}

// What stands at an output's name before a render, and what becomes of it.
struct StandingCase : glimm::testing::NamedCase {
    // Makes what stands at `path` in `folder`.
    std::function<void(const QByteArray& path, const QByteArray& folder)> make;
    // What the refusal says, or null when the render replaces it.
    const char* refusal;
};

// Render is already a testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class WhatStandsAtTheName : public Render, public ::testing::WithParamInterface<StandingCase> {};

TEST_P(WhatStandsAtTheName, IsReplacedOnlyIfItIsAFileOfItsOwnAndKeepsItsMode)
{
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray output = folder + "/sign.gif";
    GetParam().make(output, folder);
    struct stat before {};
    // A failed ASSERT inside `make` returns from `make` alone, so this is what stops the test when
    // nothing was made. lstat looks at a symbolic link itself, where stat would report on its
    // target.
    ASSERT_EQ(::lstat(output.constData(), &before), 0);
    const Outcome result = glimm({"--render", QFile::decodeName(output), "--seconds", "0.5", "Hi"});
    struct stat after {};
    ASSERT_EQ(::lstat(output.constData(), &after), 0);
    if (GetParam().refusal != nullptr) {
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.errors.count('\n'), 1);
        EXPECT_TRUE(result.errors.contains(GetParam().refusal)) << result.errors.toStdString();
        // A new file renamed over the name would bring another inode number, even with the same
        // content and mode.
        EXPECT_EQ(after.st_ino, before.st_ino) << "what stood there is left as it was";
    } else {
        EXPECT_EQ(result.status, 0) << result.errors.toStdString();
        EXPECT_TRUE(S_ISREG(after.st_mode));
        // The mask drops the bits for the file type and keeps the permission, set-id and sticky
        // bits: 0100640 becomes 0640.
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << "the file keeps its mode";
        EXPECT_GT(after.st_size, 0);
    }
    // leftInDir would not serve here, since the output and in two cases a second file rightly
    // stand in the folder. The search is for names of temporaries, and they begin with a dot,
    // hence the Hidden filter.
    EXPECT_FALSE(QDir(dir.path()).entryList({".glimm-*"}, QDir::Hidden | QDir::Files).size() > 0);
}

// Leaves a file of three bytes with exactly `mode`. It is void because the ASSERT macros return
// from it.
void writeFileAt(const QByteArray& path, mode_t mode)
{
    // The mode given to open is cut by the umask and applies just to a new file, so fchmod sets it
    // again in full. The order also allows 0444: the descriptor of a file created here is writable
    // whatever its mode.
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::write(descriptor, "old", 3), 3);
    ::fchmod(descriptor, mode);
    ::close(descriptor);
}

// The two writable files with a single name are replaced, and they differ in mode so that a render
// giving one fixed mode to its output fails at least one of them. The other five cases are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Render, WhatStandsAtTheName,
    ::testing::Values(
        StandingCase{{"PrivateFile"},
                     [](const QByteArray& path, const QByteArray&) { writeFileAt(path, 0600); },
                     nullptr},
        StandingCase{{"GroupReadableFile"},
                     [](const QByteArray& path, const QByteArray&) { writeFileAt(path, 0640); },
                     nullptr},
        StandingCase{{"ReadOnlyFile"},
                     [](const QByteArray& path, const QByteArray&) { writeFileAt(path, 0444); },
                     "read-only"},
        StandingCase{{"Fifo"},
                     [](const QByteArray& path, const QByteArray&) {
                         // Opening a FIFO for writing blocks while nobody reads it, so a program
                         // that opened first and checked later would hang until the time limit of
                         // `run`.
                         ASSERT_EQ(::mkfifo(path.constData(), 0644), 0);
                     },
                     "not a regular file"},
        StandingCase{{"SymbolicLinkToADevice"},
                     [](const QByteArray& path, const QByteArray&) {
                         // Writing through this link would succeed and keep nothing, so the
                         // refusal has to come from looking at what stands there.
                         ASSERT_EQ(::symlink("/dev/null", path.constData()), 0);
                     },
                     "not a regular file"},
        StandingCase{{"SymbolicLinkToAFile"},
                     [](const QByteArray& path, const QByteArray& folder) {
                         writeFileAt(folder + "/target", 0644);
                         // The link is relative and resolves within its own folder. Its target is
                         // an ordinary writable file, which shows that being a link is reason
                         // enough to refuse.
                         ASSERT_EQ(::symlink("target", path.constData()), 0);
                     },
                     "not a regular file"},
        StandingCase{{"HardLink"},
                     [](const QByteArray& path, const QByteArray& folder) {
                         writeFileAt(folder + "/other", 0644);
                         // Both names now share one inode. Putting a new file at one of them would
                         // part the two and leave `other` with the old content.
                         ASSERT_EQ(::link((folder + "/other").constData(), path.constData()), 0);
                     },
                     "hard links"}),
    glimm::testing::caseName);

TEST_F(Render, ANameAsLongAsTheFileSystemTakesIsWritten)
{
    // 250 + 4 = 254 bytes, one below the 255 that Linux file systems commonly allow. A temporary
    // named by adding a prefix such as `.glimm-` to the output's name would be too long to create.
    const QString name = QString(250, u'n') + QStringLiteral(".gif");
    const Outcome result = glimm({"--render", dir.filePath(name), "--seconds", "0.5", "Hi"});
    EXPECT_EQ(result.status, 0) << result.errors.toStdString();
    EXPECT_EQ(leftInDir(), QStringList({name}));
}

// Whether `pid` holds a file open in `folder` that has no name there yet.
bool writesUnnamedIn(qint64 pid, const QString& folder)
{
    // On Linux this folder holds one symbolic link for each descriptor the process has open.
    const QByteArray descriptors = "/proc/" + QByteArray::number(pid) + "/fd/";
    const QByteArray inFolder = QFile::encodeName(folder) + '/';
    for (const QString& name :
         QDir(QFile::decodeName(descriptors)).entryList(QDir::AllEntries | QDir::System)) {
        char target[4096];
        // readlink ends its result with no zero byte, so the length it returns is needed. A
        // descriptor closed since the listing gives -1, which becomes an empty string and matches
        // nothing.
        const ssize_t length = ::readlink((descriptors + QFile::encodeName(name)).constData(),
                                          target, sizeof target);
        const QByteArray linked(target, length > 0 ? length : 0);
        // The kernel shows an open file without a name as a path in its folder followed by
        // "(deleted)". The slash at the end of `inFolder` keeps a folder whose name merely starts
        // the same from matching.
        if (linked.startsWith(inFolder) && linked.endsWith("(deleted)")) {
            return true;
        }
    }
    return false;
}

TEST_F(Render, AKilledRenderLeavesNothingBehind)
{
    QProcess render;
    render.setProcessEnvironment(noDisplay());
    // 600 seconds at the default 120 ms are 5000 large frames, so the kill below lands long before
    // the end.
    render.start(QStringLiteral(GLIMM_BINARY),
                 {"--render", path("sign.gif"), "--size", "4096x1024", "--seconds", "600", "Hi"});
    ASSERT_TRUE(render.waitForStarted());
    // Killed once it is writing its file, far from done.
    bool writing = false;
    // 3000 rounds of 10 ms bound the wait to roughly half a minute.
    for (int i = 0; i < 3000 && !writing && render.state() == QProcess::Running; ++i) {
        writing = writesUnnamedIn(render.processId(), dir.path());
        QThread::msleep(10);
    }
    // An EXPECT, not an ASSERT, so that the process is still killed and waited for when it was not
    // seen writing.
    EXPECT_TRUE(writing) << render.readAllStandardError().toStdString();
    // On Unix this is SIGKILL, which no program can catch, so no cleanup of its own can run. The
    // folder stays empty because the file has no name in it, and the kernel frees such a file with
    // its last descriptor.
    render.kill();
    render.waitForFinished();
    EXPECT_EQ(leftInDir(), QStringList());
}

TEST_F(Render, ASignalEndsARenderThatWaitsOnAPipeAndLeavesNothing)
{
    // A raw pipe and fork in place of QProcess, which reads its child's output while waiting and
    // would keep the pipe from filling.
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child just redirects its output and becomes the program. If execl returns, it has
    // failed, and _exit ends the child without running exit handlers or flushing buffers copied
    // from the test process.
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::execl(GLIMM_BINARY, GLIMM_BINARY, "--render", "-", "--size", "1024x256", "--seconds",
                "60", "--interval", "10", "Blocked pipe", nullptr);
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    // Nobody reads: the pipe fills and the render waits in its write.
    QThread::msleep(1500);
    // With WNOHANG, 0 means still running. The read end stays open in this process meanwhile;
    // closing it would make the child's write fail and end the render for another reason than the
    // signal.
    ASSERT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "it ended before the signal";
    ::kill(child, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    // At most 100 waits of 100 ms, about ten seconds. waitpid returns the child's number once it
    // has ended, and by then has also reaped it.
    for (int i = 0; i < 100 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++i) {
        QThread::msleep(100);
    }
    // Killed and reaped, so that a render stuck in its write doesn't outlive the test.
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "SIGTERM did not end a render blocked on a pipe";
    } else {
        // The process must have died of SIGTERM itself; an ordinary exit with a code such as 143
        // does not pass. That is how a caller can tell that a signal ended it.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    }
    ::close(pipeEnds[0]);
}

TEST_F(Render, NamesThatAreNotUtf8AreWrittenByTheirBytes)
{
    // The shell hands over the byte 0xFF as it is; a name decoded into text would come
    // out as U+FFFD, three other bytes.
    const Outcome result =
        run(QStringLiteral("bash"),
            {"-c",
             "cd \"$1\" && \"$0\" --render $'sign\\377.gif' --seconds 0.5 Glimm && "
             "\"$0\" --render $'frames\\377/' --seconds 0.5 Glimm",
             QStringLiteral(GLIMM_BINARY), dir.path()});
    // The `$'...'` quoting, with octal 377 for 0xFF, is why this is bash and not sh. The byte is
    // made by the shell because arguments to QProcess are QStrings. The commands are joined by
    // `&&`, so 0 means that both renders succeeded.
    EXPECT_EQ(result.status, 0) << result.errors.toStdString();
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(namesInDir(QFile::encodeName(dir.path())),
              QByteArrayList({"frames\xff", "sign\xff.gif"}));
    // Half a second at 120 ms: four steps reach 480 ms, so five frames are written, numbered from
    // 1.
    EXPECT_EQ(namesInDir(QFile::encodeName(dir.path()) + "/frames\xff"),
              QByteArrayList({"frame-00001.png", "frame-00002.png", "frame-00003.png",
                              "frame-00004.png", "frame-00005.png"}));
}

TEST_F(Render, FramesOfAnEarlierRenderAreRefusedOrReplacedButNothingElseIsTouched)
{
    QDir frames(path("frames"));
    ASSERT_TRUE(frames.mkpath(QStringLiteral(".")));
    QFile notes(frames.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("mine");
    notes.close();
    // 25 frames of a longer render.
    ASSERT_EQ(glimm({"--render", path("frames"), "--seconds", "3", "Glimm"}).status, 0);
    ASSERT_EQ(frames.entryList({"frame-*.png"}, QDir::Files).size(), 25);

    // 1800 / 120 gives 15 frames, fewer than stand there, so writing over them would leave 16 to
    // 25 of the old render behind.
    const Outcome refused = glimm({"--render", path("frames"), "--seconds", "1.8", "Glimm"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.errors.count('\n'), 1);
    EXPECT_TRUE(refused.errors.contains("--overwrite")) << refused.errors.toStdString();
    // Still all 25: the refusal comes before any frame is removed.
    EXPECT_EQ(frames.entryList({"frame-*.png"}, QDir::Files).size(), 25);

    const Outcome replaced =
        glimm({"--render", path("frames"), "--overwrite", "--seconds", "1.8", "Glimm"});
    EXPECT_EQ(replaced.status, 0) << replaced.errors.toStdString();
    EXPECT_EQ(frames.entryList({"frame-*.png"}, QDir::Files).size(), 15)
        << "none of the earlier render is left to mix with the new one";
    EXPECT_TRUE(frames.exists(QStringLiteral("notes.txt")));

    // Something of a frame's name that is no frame file: refused before anything goes.
    ASSERT_TRUE(frames.mkdir(QStringLiteral("frame-00099.png")));
    const Outcome odd =
        glimm({"--render", path("frames"), "--overwrite", "--seconds", "1", "Glimm"});
    EXPECT_EQ(odd.status, 2);
    EXPECT_TRUE(odd.errors.contains("frame-00099.png")) << odd.errors.toStdString();
    // Still 15, where a render of one second would have left nine. The Files filter keeps the odd
    // folder itself out of the count.
    EXPECT_EQ(frames.entryList({"frame-*.png"}, QDir::Files).size(), 15);
}

TEST_F(Render, StandardOutputThatCannotBeWrittenIsSaid)
{
    // On Linux /dev/full can be opened, but each write to it fails with ENOSPC.
    const Outcome result =
        glimm({"--render", "-", "--seconds", "5", "Glimm"}, QStringLiteral("/dev/full"));
    EXPECT_EQ(result.status, 1);
    // The whole of standard error is compared, so no other line may stand before or after the
    // message.
    EXPECT_EQ(result.errors, "glimm: cannot write standard output: No space left on device\n");
}

// The program with standard error (and for `-`, standard output) on a terminal.
class OnATerminal : public Render {
protected:
    // Opens a connected pair: what the program writes to `side` can be read from `terminal`.
    void SetUp() override { ASSERT_EQ(openpty(&terminal, &side, nullptr, nullptr, nullptr), 0); }
    void TearDown() override
    {
        ::close(terminal);
        ::close(side);
        // Still set when a test left before calling `wait`; the program is then killed and reaped
        // here, so it can't run on into later tests.
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }

    // Forks and runs the binary with both outputs on the terminal, and returns at once. The test
    // then follows it with `readUntil` and must collect it with `wait`, or TearDown kills it.
    void start(const QStringList& arguments)
    {
        // Owns the strings that `argv` points into, so it has to be complete before the pointers
        // are taken and live until execv.
        std::vector<QByteArray> bytes{QByteArrayLiteral(GLIMM_BINARY)};
        for (const QString& argument : arguments) {
            bytes.push_back(QFile::encodeName(argument));
        }
        std::vector<char*> argv;
        // By reference, since a copy would be gone after its round and leave a dangling pointer in
        // `argv`.
        for (QByteArray& argument : bytes) {
            argv.push_back(argument.data());
        }
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::unsetenv("QT_QPA_PLATFORM");
            ::dup2(side, STDOUT_FILENO);
            ::dup2(side, STDERR_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }

    // What the program wrote to the terminal until it ended or said `wanted`.
    QByteArray readUntil(const QByteArray& wanted)
    {
        QByteArray said;
        char buffer[256];
        // The whole text so far is searched after each read, so `wanted` is found even when it was
        // split between two reads. The result may run on past it.
        while (!said.contains(wanted)) {
            // Blocks until the program has written something.
            const ssize_t got = ::read(terminal, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            said.append(buffer, got);
        }
        return said;
    }

    // Returns the raw status from waitpid, for WIFEXITED, WIFSIGNALED and their like to take
    // apart.
    int wait()
    {
        int status = 0;
        ::waitpid(std::exchange(child, -1), &status, 0);
        return status;
    }

    // The end the test reads from.
    int terminal = -1;
    // The end the program gets as standard output and standard error.
    int side = -1;
    // Above zero only between `start` and `wait`.
    pid_t child = -1;
};

TEST_F(OnATerminal, ALongRenderShowsProgressAndCtrlCTakesItsFileBack)
{
    // Ten minutes of 10 ms steps at full HD: far more than a second of work.
    start({"--render", path("sign.webp"), "--size", "1920x256", "--interval", "10", "--seconds",
           "600", "Glimm"});
    // Progress on the terminal also proves that the render is under way, so the signal that
    // follows finds it at work.
    const QByteArray said = readUntil("glimm: rendering frame ");
    // 600 s / 10 ms = 60000 frames.
    EXPECT_TRUE(said.contains("of 60000")) << said.toStdString();
    ::kill(child, SIGINT);
    // The pair is not made the child's controlling terminal, so a typed Ctrl-C would not reach it;
    // the signal Ctrl-C stands for is sent straight to the child instead.
    const int status = wait();
    // Ended by SIGINT itself and not by an exit code, so that a shell running the program can see
    // that it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_EQ(leftInDir(), QStringList());
}

TEST_F(OnATerminal, AGifIsNotWrittenToATerminal)
{
    start({"--render", "-", "Glimm"});
    // The terminal turns a newline into "\r\n" on the way, which this still finds.
    const QByteArray said = readUntil("\n");
    const int status = wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
    // The message has to come first: not one byte of a GIF may have reached the terminal before
    // it.
    EXPECT_TRUE(
        said.startsWith("glimm: cannot write standard output: standard output is a terminal"))
        << said.toStdString();
}

} // namespace
