// The update check against a web server inside the test: the texts, the
// progress values and their order, the file it leaves, and which download
// addresses it opens.
#include "app/dialogs/update_dialog.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "platform/paths.h"
#include "platform/qt/qt_outside.h"
#include "skin/built_in_looks.h"
#include "skin/skin_table.h"
#include "support/temp_dir.h"

namespace {

using apptest::App;

// A one-file web server on the loopback address: answers every GET with the
// body set last (or 404 when there is none).
class UpdateServer : public QObject {
 public:
  // Listens on a free loopback port chosen by the system. Url reads that port back, so no test has
  // to pick one.
  UpdateServer() {
    server_.listen(QHostAddress::LocalHost);
    // Each pending connection gets its own handlers. Because the socket is their context object,
    // they end with it, and deleteLater frees the socket once the client disconnects.
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/fullsj/vorel_pu.txt";
  }
  void Serve(const std::string& body) {
    body_ = body;
    found_ = true;
  }
  void ServeNothing() { found_ = false; }
  int Requests() const { return requests_; }

 private:
  // Bytes are gathered until the blank line that ends an HTTP request head. Only then is one
  // answer sent and counted, and the buffer is cleared for the next request.
  void Answer(QTcpSocket* socket) {
    request_ += socket->readAll();
    if (!request_.contains("\r\n\r\n")) return;
    request_.clear();
    ++requests_;
    // With nothing served, a 404 with a short body goes out, and the tests expect the dialog to
    // treat it as a failed check.
    const std::string head = found_ ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found";
    const std::string body = found_ ? body_ : "not here";
    // Content-Length and Connection: close tell the client where the body ends. The server then
    // closes the socket from its side.
    socket->write(QByteArray::fromStdString(
        head + "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body));
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  QByteArray request_;
  std::string body_;
  bool found_ = false;
  int requests_ = 0;
};

// The real downloads; opening addresses is only recorded.
class LoopbackOutside : public platform::QtOutside {
 public:
  // Registers itself as the outside for as long as it lives, so the dialog's requests to open an
  // address arrive here.
  LoopbackOutside() { platform::SetOutside(this); }
  ~LoopbackOutside() override { platform::SetOutside(nullptr); }
  // Records the address and reports success without starting any handler. Everything else,
  // including the download, keeps the QtOutside behaviour.
  bool OpenWithDefaultHandler(const std::string& pathOrUrl) override {
    opened.push_back(pathOrUrl);
    return true;
  }
  std::vector<std::string> opened;
};

class UpdateDialogTest : public ::testing::Test {
 protected:
  // Before the fixture: its server needs the application's event loop.
  static void SetUpTestSuite() { App(); }
  // The URL and the folders are set before the dialog is built, because the dialog receives the
  // setup in its constructor.
  void SetUp() override {
    program = testsupport::MakeTempSubdir("program") + "/";
    setup.updateUrl = server.Url();
    setup.programFolder = program;
    setup.systemIni = program + "system.ini";
    dialog = std::make_unique<UpdateDialog>(setup);
    // Message boxes become entries in a list, so a test can count them and no window waits for a
    // click.
    dialog->showMessage = [this](const QString& text) { messages << text; };
    QObject::connect(dialog.get(), &UpdateDialog::StatusShown,
                     [this](const QString& text) { statuses << text; });
    QObject::connect(Progress(), &QProgressBar::valueChanged, [this](int value) { progressValues << value; });
    // Showing the dialog already produces a status and can move the progress bar. Both lists are
    // cleared afterwards so that tests see only what a check produces.
    dialog->show();
    statuses.clear();
    progressValues.clear();
  }
  void TearDown() override { dialog.reset(); }

  QProgressBar* Progress() { return dialog->findChild<QProgressBar*>("UpdateProgress"); }
  QString Text() { return dialog->findChild<QPlainTextEdit*>("InfoMemo")->toPlainText(); }
  QString Status() { return dialog->findChild<QLabel*>("StatusLabel")->text(); }
  QPushButton* DownloadButton() { return dialog->findChild<QPushButton*>("DownloadButton"); }
  // The lists are cleared before each check, so a second check in one test is compared on its own.
  // The tests read the results right after CheckForUpdate returns.
  void Check() {
    statuses.clear();
    progressValues.clear();
    dialog->CheckForUpdate();
  }

  // The server and the outside are declared before the dialog, so they outlive it; TearDown
  // releases the dialog even earlier.
  UpdateServer server;
  LoopbackOutside outside;
  std::string program;
  UpdateDialogSetup setup;
  std::unique_ptr<UpdateDialog> dialog;
  QStringList statuses, messages;
  QList<int> progressValues;
};

// Every key the dialog shows is present, and the version differs from the one in the same-version
// test.
const char kNewVersion[] =
    "[version]\nnew=1.70\ndate=2026-11-30\nlinks1=https://downloads.quvexa.example/quvexa-1.70.tar.gz\n"
    "size=12.5MB\n";

}  // namespace

TEST_F(UpdateDialogTest, SameVersionReportsNothingNew) {
  // The object name and the initial texts are checked before any check runs.
  EXPECT_EQ(dialog->objectName(), "TForm6");
  EXPECT_EQ(dialog->windowTitle(), "网上升级");
  EXPECT_EQ(Status(), "状态信息:");
  EXPECT_FALSE(DownloadButton()->isEnabled());

  // The tests treat 1.63 as the version the program itself has, so nothing new is reported.
  server.Serve("[version]\nnew=1.63\ndate=2026-01-01\nlinks1=http://a.example/b\nsize=1MB\n");
  Check();
  EXPECT_EQ(statuses, QStringList({"正在连接软件网站....", "正在检测新版本的程序....",
                                   "没有检测到新版本,现在使用的为最新版本!"}));
  // Progress moves in three steps: connecting, checking and done, at 20, 50 and 100.
  EXPECT_EQ(progressValues, QList<int>({20, 50, 100}));
  EXPECT_EQ(Text(), "没有检测到新版本,现在使用的为最新版本!");
  EXPECT_FALSE(DownloadButton()->isEnabled());
  EXPECT_TRUE(dialog->DownloadLink().isEmpty());
  // The information is kept beside the program.
  EXPECT_TRUE(platform::IsExistingFile(program + "update.ini"));
}

TEST_F(UpdateDialogTest, AnyOtherVersionIsReportedAsNewAndItsAddressOpened) {
  server.Serve(kNewVersion);
  Check();
  EXPECT_EQ(statuses.last(), "发现新版本程序,您可以升级下载新版本。");
  EXPECT_EQ(progressValues, QList<int>({20, 50, 100}));
  EXPECT_EQ(Text(),
            "发现新版本程序....\n软件名称:Quvexa\n最新版本:1.70\n更新日期:2026-11-30\n软件大小:12.5MB\n"
            "下载链接:https://downloads.quvexa.example/quvexa-1.70.tar.gz\n\n"
            "检测完成,您可以点击<开始下载>按钮打开下载最新升级版本。推荐您使用（网际快车）软件下载。");
  EXPECT_TRUE(DownloadButton()->isEnabled());

  // An older version counts as different too; the second check's lines
  // replace the first's.
  server.Serve("[version]\nnew=1.62\nlinks1=http://old.example/quvexa-1.62.tar.gz\n");
  // The second check replaces the link the button opens.
  Check();
  EXPECT_TRUE(Text().startsWith("发现新版本程序....\n软件名称:Quvexa\n最新版本:1.62\n"));
  // A count of one proves the text box is emptied before the second report, not appended to.
  EXPECT_EQ(Text().count("发现新版本程序...."), 1);

  // The click empties the text and opens the link from the latest check. A web address raises no
  // message.
  DownloadButton()->click();
  EXPECT_TRUE(Text().isEmpty());
  EXPECT_EQ(outside.opened, std::vector<std::string>({"http://old.example/quvexa-1.62.tar.gz"}));
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(UpdateDialogTest, MissingKeysReportANewVersionWithEmptyDetails) {
  // Text with no version section gives empty fields. No version is found to be the same, so the
  // check still reports a new one.
  server.Serve("just some text\n");
  Check();
  EXPECT_EQ(Text(),
            "发现新版本程序....\n软件名称:Quvexa\n最新版本:\n更新日期:\n软件大小:\n下载链接:\n\n"
            "检测完成,您可以点击<开始下载>按钮打开下载最新升级版本。推荐您使用（网际快车）软件下载。");
  // An empty address is not opened.
  DownloadButton()->click();
  // The refused empty address shows one message instead of being opened.
  EXPECT_TRUE(outside.opened.empty());
  EXPECT_EQ(messages.size(), 1);
}

TEST_F(UpdateDialogTest, AFailedCheckKeepsTheAddressOfTheLastNewVersion) {
  server.Serve(kNewVersion);
  Check();
  ASSERT_TRUE(DownloadButton()->isEnabled());

  server.ServeNothing();  // the file is gone: 404
  Check();
  // A failed check stops after the connecting step: progress goes from the reset value 0 to 20 and
  // no further.
  EXPECT_EQ(statuses, QStringList({"正在连接软件网站....", "连接失败!可能网络忙或没连接到网络..."}));
  EXPECT_EQ(progressValues, QList<int>({0, 20}));
  EXPECT_EQ(Text(), "连接失败!可能网络忙或没连接到网络...");
  // The button stays enabled and keeps the link from the earlier successful check, as the click
  // shows.
  EXPECT_TRUE(DownloadButton()->isEnabled());
  DownloadButton()->click();
  EXPECT_EQ(outside.opened,
            std::vector<std::string>({"https://downloads.quvexa.example/quvexa-1.70.tar.gz"}));
}

TEST_F(UpdateDialogTest, AServerThatIsDownIsAFailedCheck) {
  // A port that was just free: nothing listens on it.
  QTcpServer probe;
  // The port comes from a server that listens and then closes, so nothing answers on it during the
  // check.
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const quint16 port = probe.serverPort();
  probe.close();
  setup.updateUrl = "http://127.0.0.1:" + std::to_string(port) + "/fullsj/vorel_pu.txt";
  // A separate dialog is needed, because the fixture's dialog was built with the working URL.
  UpdateDialog down(setup);
  down.show();
  down.CheckForUpdate();
  EXPECT_EQ(down.findChild<QLabel*>("StatusLabel")->text(), "连接失败!可能网络忙或没连接到网络...");
  // Progress stays at the 20 of the connecting step.
  EXPECT_EQ(down.findChild<QProgressBar*>("UpdateProgress")->value(), 20);
  EXPECT_FALSE(down.findChild<QPushButton*>("DownloadButton")->isEnabled());
  // The check button stays enabled after the failure.
  EXPECT_TRUE(down.findChild<QPushButton*>("CheckButton")->isEnabled());
}

// The address comes from the network: only web addresses are opened.
TEST_F(UpdateDialogTest, OnlyWebAddressesAreOpened) {
  // Each link passes the version check and enables the button, yet the click opens nothing and
  // shows exactly one message. The accepted cases further on show that http and https with a host
  // are let through.
  for (const char* link :
       {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "smb://host/share/x.exe", "http://",
        "https//missing-colon.example", "ftp://files.example/quvexa.tar.gz"}) {
    messages.clear();
    server.Serve(std::string("[version]\nnew=9.9\nlinks1=") + link + "\n");
    Check();
    ASSERT_TRUE(DownloadButton()->isEnabled()) << link;
    DownloadButton()->click();
    EXPECT_TRUE(outside.opened.empty()) << link;
    EXPECT_EQ(messages.size(), 1) << link;
  }
  // The scheme is matched without regard to case. Ports, percent escapes and query parts are
  // accepted.
  EXPECT_TRUE(IsOpenableDownloadLink("HTTPS://Downloads.Example/a%20b.tar.gz?x=1"));
  EXPECT_TRUE(IsOpenableDownloadLink("http://192.168.1.2:8080/q.zip"));
}

TEST_F(UpdateDialogTest, OversizedInformationIsNotRead) {
  // The limit's worth of semicolons plus the valid start makes the body larger than
  // kMaxUpdateFileBytes. It is handled as a failed check, even though it begins like a proper
  // file.
  server.Serve("[version]\nnew=1.70\nlinks1=http://big.example/\n" +
               std::string(UpdateDialog::kMaxUpdateFileBytes, ';') + "\n");
  Check();
  EXPECT_EQ(Status(), "连接失败!可能网络忙或没连接到网络...");
  EXPECT_FALSE(DownloadButton()->isEnabled());
}

TEST_F(UpdateDialogTest, WithoutAWritableProgramFolderTheInformationGoesToTheCache) {
  const std::string cache = testsupport::MakeTempSubdir("cache");
  // The previous value is kept so the variable can be restored at the end.
  const char* old = std::getenv("XDG_CACHE_HOME");
  const std::string previous = old ? old : "";
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  // update.ini cannot go into a program folder that does not exist, so it is written to quvexa
  // under XDG_CACHE_HOME.
  setup.programFolder = program + "not-there/";
  UpdateDialog installed(setup);
  installed.show();
  server.Serve(kNewVersion);
  installed.CheckForUpdate();
  EXPECT_EQ(installed.UpdateFilePath(), cache + "/quvexa/update.ini");
  EXPECT_TRUE(platform::IsExistingFile(cache + "/quvexa/update.ini"));
  EXPECT_TRUE(installed.findChild<QPushButton*>("DownloadButton")->isEnabled());
  // A failed EXPECT does not leave the test, so the restore still runs.
  old ? setenv("XDG_CACHE_HOME", previous.c_str(), 1) : unsetenv("XDG_CACHE_HOME");
}

TEST_F(UpdateDialogTest, ShowingTheDialogTakesTheSavedSkinAndResetsIt) {
  server.Serve(kNewVersion);
  Check();
  dialog->hide();
  // system.ini is rewritten while the dialog is hidden. Showing it again reads the skin anew and
  // resets the status, text, progress and button.
  std::ofstream(setup.systemIni) << "[skin]\nSetSkin=skin7\n";
  dialog->show();
  // The stored value skin7 must give the DeepBlue built-in look.
  EXPECT_EQ(dialog->styleSheet(), skin::BuiltInLook(skin::TUIStyle::DeepBlue).styleSheet);
  EXPECT_EQ(Status(), "状态信息:");
  EXPECT_TRUE(Text().isEmpty());
  EXPECT_EQ(Progress()->value(), 0);
  EXPECT_FALSE(DownloadButton()->isEnabled());
}

// Not a test: the dialog after a check that found a new version, in every
// look, one picture per look (see tests/skin/skin_screenshots_test.cpp for
// how to run it on a virtual display).
TEST_F(UpdateDialogTest, DISABLED_Screenshots) {
  // The test is skipped unless the variable names a folder for the pictures.
  const char* folder = std::getenv("QUVEXA_SKIN_SHOTS");
  if (!folder) GTEST_SKIP() << "QUVEXA_SKIN_SHOTS names no folder";
  server.Serve(kNewVersion);
  for (const skin::SkinEntry& entry : skin::SkinEntries()) {
    dialog->hide();
    std::ofstream(setup.systemIni) << "[skin]\nSetSkin=" << entry.value << "\n";
    // This changes only the dialogs built below; the fixture's dialog keeps its earlier setup.
    setup.programFolder = platform::ExecutableFolder();
    UpdateDialog shown(setup);
    shown.move(0, 0);
    shown.show();
    shown.CheckForUpdate();
    // Pending events are run so that grab captures the finished dialog.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    // One PNG per skin entry, named after its value.
    EXPECT_TRUE(shown.grab().save(QString("%1/update-%2.png").arg(folder, entry.value)));
  }
}
