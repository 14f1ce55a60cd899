// The read-only text views of the BLOB viewer that show rich text and HTML from a value. A value
// is outside input: these views fetch nothing it refers to (no files, no network, no other
// documents), run no scripts (Qt's text engine has none) and open no links when one is clicked.
// Pictures given inside the value as "data:" addresses are shown; any other picture is drawn
// as a blank one.
//
//   TBlobTextDocument   the document both views use: loads no resource from outside
//   TBlobRichEdit       the rich edit page (QTextEdit)
//   TBlobHtmlBrowser    the HTML page (QTextBrowser)
//
// GUI thread only.
#pragma once

#include <QTextBrowser>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QVariant>

namespace dv {

class TBlobTextDocument : public QTextDocument {
  Q_OBJECT

 public:
  explicit TBlobTextDocument(QObject* parent = nullptr);

  // The addresses of every resource the document was asked for, loaded or not.
  const QList<QUrl>& RequestedResources() const { return requested_; }

 protected:
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  QList<QUrl> requested_;
};

class TBlobRichEdit : public QTextEdit {
  Q_OBJECT

 public:
  explicit TBlobRichEdit(QWidget* parent = nullptr);

  // Shows text as rich text when Qt takes it for rich text (HTML), else as plain text.
  void LoadText(const QString& text);

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
};

class TBlobHtmlBrowser : public QTextBrowser {
  Q_OBJECT

 public:
  explicit TBlobHtmlBrowser(QWidget* parent = nullptr);

  void LoadHtml(const QString& html);

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
};

}  // namespace dv
