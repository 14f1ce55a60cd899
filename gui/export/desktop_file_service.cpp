// TDesktopFileService: opening and printing an exported file.
#include "gui/export/desktop_file_service.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "baseapp/lang_strings.h"
#include "gui/qt_text.h"
#include "platform/exceptions.h"

namespace dv {

namespace {

// How long `lp` may take to hand the file to the spooler.
constexpr int kPrintTimeoutMs = 60000;
// At most this much of the spooler's own message is quoted.
constexpr qsizetype kMaxQuoted = 500;

// Being [[noreturn]], it ends each failing branch of PrintFile, so the code after a check can rely
// on that check having passed.
[[noreturn]] void RaisePrintError(const std::string& file_name, const std::string& reason) {
  throw Exception(FormatLangString("sExportPrintFailed", "The file \"%s\" cannot be printed: %s",
                                   {file_name, reason}));
}

}  // namespace

void TDesktopFileService::PerformFileVerb(const std::string& verb, const std::string& file_name) {
  if (verb == "open") {
    QDesktopServices::openUrl(QUrl::fromLocalFile(ToQ(file_name)));
  } else if (verb == "print") {
    PrintFile(file_name);
  }
}

void TDesktopFileService::PrintFile(const std::string& file_name) {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("lp"));
  if (program.isEmpty()) {
    std::string reason;
    GetLangString("sExportNoPrintService",
                  "there is no print service (the CUPS command lp is not installed)", reason);
    RaisePrintError(file_name, reason);
  }
  QProcess lp;
  // lp's error output joins its standard output, so the single readAll below can quote either.
  lp.setProcessChannelMode(QProcess::MergedChannels);
  // The path goes as one list element with no shell between, so spaces and quotes in a name need
  // no escaping.
  lp.start(program, {QFileInfo(ToQ(file_name)).absoluteFilePath()});
  if (!lp.waitForStarted()) {
    RaisePrintError(file_name, ToStd(program) + " cannot be started: " + ToStd(lp.errorString()));
  }
  if (!lp.waitForFinished(kPrintTimeoutMs)) {
    lp.kill();
    // kill only requests the end; this wait lets the process finish before lp is destroyed on the
    // throw. The message's "a minute" is kPrintTimeoutMs in words, so change both together.
    lp.waitForFinished();
    RaisePrintError(file_name, ToStd(program) + " did not finish within a minute");
  }
  // The exit code has meaning only after a normal exit, so a crash is tested for first.
  if (lp.exitStatus() != QProcess::NormalExit || lp.exitCode() != 0) {
    QString said = QString::fromLocal8Bit(lp.readAll()).trimmed();
    // A 600-character message becomes its first 500 characters plus "...".
    if (said.size() > kMaxQuoted) said = said.left(kMaxQuoted) + QStringLiteral("...");
    // When lp printed nothing, the reason falls back to its code, such as "exit code 1".
    if (said.isEmpty()) said = QStringLiteral("exit code %1").arg(lp.exitCode());
    RaisePrintError(file_name, ToStd(program) + " refused it: " + ToStd(said));
  }
}

}  // namespace dv
