#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kvel {

// Longest value a read returns; longer values are cut, as the profile functions cut them.
inline constexpr int kIniValueChars = 2047;

// The parsed text of an INI file in Windows-1251. Lines are kept as read, so a write changes
// one line and leaves comments, blank lines and the order of the rest alone. Section and key
// names match without regard to letter case; the first match wins.
class IniText {
 public:
  explicit IniText(const QByteArray& bytes = {});

  // The value without surrounding blanks and one pair of enclosing quotes; none when absent.
  std::optional<QString> value(QAnyStringView section, QAnyStringView key) const;
  QStringList keys(QAnyStringView section) const;

  // Adds the section and the key as needed. False, with nothing changed, for names or values
  // that would break the line structure (line breaks, '=' in a key, ']' in a section).
  bool setValue(QAnyStringView section, QAnyStringView key, const QString& value);

  QByteArray toBytes() const;

 private:
  enum class Kind { Other, Section, Key };
  struct Line {
    QByteArray raw;
    Kind kind = Kind::Other;
    QString name;
  };

  static Line classify(QByteArray raw);
  // Index of the section's header line, or -1.
  int findSection(QAnyStringView section) const;
  // Index of the key's line within the section that starts at header, or -1.
  int findKey(int header, QAnyStringView key) const;
  // One past the last line of the section that starts at header.
  int sectionEnd(int header) const;

  std::vector<Line> m_lines;
  QByteArray m_lineEnd = "\n";
};

// An integer value: decimal within the signed 32-bit range, or "0x"/"0X"/"$" followed by up
// to eight hexadecimal digits, read as the 32-bit pattern. None for anything else.
std::optional<qint32> parseIniInteger(QStringView text);

}  // namespace kvel
