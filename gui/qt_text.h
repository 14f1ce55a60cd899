// Texts between the core (UTF-8 std::string) and Qt (QString).
#pragma once

#include <QString>
#include <string>

namespace dv {

inline QString ToQ(const std::string& text) {
  return QString::fromStdString(text);
}
inline std::string ToStd(const QString& text) {
  return text.toStdString();
}

}  // namespace dv
