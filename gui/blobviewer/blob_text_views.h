// The read-only text views of the BLOB viewer that show RTF and HTML from a value. A value
// is outside input: these views fetch nothing it refers to (no files, no network, no other
// documents), run no scripts (Qt's text engine has none) and open no links when one is clicked.
// Pictures given inside the value as "data:" addresses are shown; any other picture is drawn
// as a blank one.
//
//   TBlobTextDocument   the document both views use: loads no resource from outside
//   TBlobRichEdit       the rich edit page (QTextEdit): RTF as rich text, the rest as plain text
//   TBlobHtmlBrowser    the HTML page (QTextBrowser)
//
// GUI thread only.
#pragma once

#include <QByteArray>
#include <QString>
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

  // Shows the value as rich text when its bytes hold an RTF document (rtf_text_document.h), else
  // text, the value read as text, as plain text: HTML and other markup show as they are written.
  void LoadValue(const QByteArray& bytes, const QString& text);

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
