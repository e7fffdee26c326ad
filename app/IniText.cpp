/*
 * Turns the raw bytes of an INI file into a list of lines, each tagged as a section header, a key
 * or anything else, and keeps each line's bytes as read. A lookup scans from the top for the first
 * header whose name matches regardless of case, then scans that header's lines up to the next
 * header. setValue checks the names and the value before it changes anything, then edits a single
 * line or inserts a new one. toBytes joins the lines again with the line ending found in the
 * input.
 */
#include "app/IniText.h"

#include "core/Win1251.h"

#include <limits>

namespace kvel {
namespace {

bool sameName(const QString& name, QAnyStringView wanted) {
  return QAnyStringView::compare(name, wanted, Qt::CaseInsensitive) == 0;
}

bool hasLineBreak(const QString& text) { return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')); }

// A name the file can hold and give back: no surrounding blanks, nothing that starts or ends
// a section header or a key.
bool storableName(const QString& name, QLatin1StringView forbidden) {
  // Names are trimmed when a line is classified, so " a" would come back as "a"; a leading ';'
  // would be read back as a comment and a leading '[' as a section header.
  if (name.isEmpty() || name != name.trimmed() || hasLineBreak(name)) return false;
  if (name.startsWith(QLatin1Char(';')) || name.startsWith(QLatin1Char('['))) return false;
  for (QChar c : forbidden) {
    if (name.contains(c)) return false;
  }
  return true;
}

int hexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

std::optional<qint32> parseHex(QStringView digits) {
  // Eight digits are the most that fit in 32 bits; the pattern is then taken as signed, so
  // "$FFFFFFFF" gives -1.
  if (digits.isEmpty() || digits.size() > 8) return std::nullopt;
  quint32 pattern = 0;
  for (QChar c : digits) {
    const int d = hexDigit(c);
    if (d < 0) return std::nullopt;
    pattern = pattern << 4 | static_cast<quint32>(d);
  }
  return static_cast<qint32>(pattern);
}

std::optional<qint32> parseDecimal(QStringView text) {
  const bool negative = text.startsWith(u'-');
  // Only one sign is taken: "+-5" fails on the '-', and a lone "-" or "+" is empty after the sign.
  if (negative || text.startsWith(u'+')) text = text.mid(1);
  if (text.isEmpty()) return std::nullopt;
  // The negative limit is one larger: "-2147483648" passes, while "2147483648" fails. A 64-bit
  // magnitude, checked after every digit, cannot overflow before the check.
  const qint64 limit = negative ? -qint64(std::numeric_limits<qint32>::min()) : std::numeric_limits<qint32>::max();
  qint64 magnitude = 0;
  for (QChar c : text) {
    if (c.unicode() < u'0' || c.unicode() > u'9') return std::nullopt;
    magnitude = magnitude * 10 + (c.unicode() - u'0');
    if (magnitude > limit) return std::nullopt;
  }
  return static_cast<qint32>(negative ? -magnitude : magnitude);
}

}  // namespace

IniText::IniText(const QByteArray& bytes) {
  const qsizetype firstBreak = bytes.indexOf('\n');
  // Only the first line break decides the ending for the whole file. firstBreak > 0 keeps the
  // index in range when the file starts with '\n'.
  if (firstBreak > 0 && bytes[firstBreak - 1] == '\r') m_lineEnd = "\r\n";
  qsizetype start = 0;
  // A final '\n' adds no empty line, because start then equals the size. A last line without a
  // break is still kept, and toBytes gives it one.
  while (start < bytes.size()) {
    qsizetype end = bytes.indexOf('\n', start);
    if (end < 0) end = bytes.size();
    QByteArray raw = bytes.mid(start, end - start);
    // Only a file of CR LF lines loses the CR; elsewhere a stray CR stays as it was.
    if (m_lineEnd.size() == 2 && raw.endsWith('\r')) raw.chop(1);
    m_lines.push_back(classify(std::move(raw)));
    start = end + 1;
  }
}

IniText::Line IniText::classify(QByteArray raw) {
  Line line;
  line.raw = std::move(raw);
  const QByteArray text = line.raw.trimmed();
  if (text.startsWith('[')) {
    qsizetype close = text.indexOf(']');
    // Without a ']', the rest of the line is the name; any text after the first ']' is ignored, so
    // "[ Main ] x" names "Main".
    if (close < 0) close = text.size();
    line.kind = Kind::Section;
    line.name = fromWin1251(text.mid(1, close - 1).trimmed());
  } else if (!text.startsWith(';')) {
    // A key line needs a non-empty name before its first '='. Lines such as "=5" or plain text
    // stay Other and are never found.
    const qsizetype equals = text.indexOf('=');
    const QByteArray name = equals < 0 ? QByteArray() : text.left(equals).trimmed();
    if (!name.isEmpty()) {
      line.kind = Kind::Key;
      line.name = fromWin1251(name);
    }
  }
  return line;
}

int IniText::findSection(QAnyStringView section) const {
  for (std::size_t i = 0; i < m_lines.size(); ++i) {
    if (m_lines[i].kind == Kind::Section && sameName(m_lines[i].name, section)) return static_cast<int>(i);
  }
  return -1;
}

// Lines before the first header belong to no section, because only header indices are passed here.
int IniText::sectionEnd(int header) const {
  int i = header + 1;
  while (i < static_cast<int>(m_lines.size()) && m_lines[i].kind != Kind::Section) ++i;
  return i;
}

int IniText::findKey(int header, QAnyStringView key) const {
  const int end = sectionEnd(header);
  for (int i = header + 1; i < end; ++i) {
    if (m_lines[i].kind == Kind::Key && sameName(m_lines[i].name, key)) return i;
  }
  return -1;
}

std::optional<QString> IniText::value(QAnyStringView section, QAnyStringView key) const {
  const int header = findSection(section);
  const int line = header < 0 ? -1 : findKey(header, key);
  if (line < 0) return std::nullopt;
  const QByteArray& raw = m_lines[line].raw;
  // The first '=' splits the line, so a value may itself contain '='.
  QByteArray text = raw.mid(raw.indexOf('=') + 1).trimmed();
  if (text.size() >= 2 && text.startsWith('"') && text.endsWith('"')) text = text.mid(1, text.size() - 2);
  // The cut counts bytes, which here are characters, since Windows-1251 uses one byte per
  // character.
  return fromWin1251(text.left(kIniValueChars));
}

QStringList IniText::keys(QAnyStringView section) const {
  QStringList names;
  const int header = findSection(section);
  if (header < 0) return names;
  const int end = sectionEnd(header);
  for (int i = header + 1; i < end; ++i) {
    if (m_lines[i].kind == Kind::Key) names.append(m_lines[i].name);
  }
  return names;
}

bool IniText::setValue(QAnyStringView section, QAnyStringView key, const QString& value) {
  const QString sectionName = section.toString();
  const QString keyName = key.toString();
  if (!storableName(sectionName, QLatin1StringView("]")) || !storableName(keyName, QLatin1StringView("=")) ||
      hasLineBreak(value))
    return false;

  int header = findSection(sectionName);
  if (header < 0) {
    // A missing section goes at the end of the file. It is classified so that the key search below
    // finds it as a header.
    m_lines.push_back(classify('[' + toWin1251(sectionName) + ']'));
    header = static_cast<int>(m_lines.size()) - 1;
  }
  const int existing = findKey(header, keyName);
  if (existing >= 0) {
    // Keep the spelling of the name as the file has it.
    Line& line = m_lines[existing];
    // A name such as "Key = old" becomes "Key=new"; the value is written as given, without quotes.
    line.raw = line.raw.left(line.raw.indexOf('=')).trimmed() + '=' + toWin1251(value);
    return true;
  }
  // The new key goes after the section's last key, so trailing comments and blank lines stay below
  // it. With a header at 3, keys at 4 and 5 and a blank line at 6, the key goes in at 6; with no
  // keys it goes right after the header.
  int after = header;
  const int end = sectionEnd(header);
  for (int i = header + 1; i < end; ++i) {
    if (m_lines[i].kind == Kind::Key) after = i;
  }
  m_lines.insert(m_lines.begin() + after + 1, classify(toWin1251(keyName) + '=' + toWin1251(value)));
  return true;
}

QByteArray IniText::toBytes() const {
  QByteArray bytes;
  for (const Line& line : m_lines) bytes += line.raw + m_lineEnd;
  return bytes;
}

std::optional<qint32> parseIniInteger(QStringView text) {
  // "0x" alone is too short for this test and falls through to decimal, where the 'x' fails it;
  // "$" alone fails in parseHex as empty.
  if (text.size() >= 3 && (text.startsWith(u"0x") || text.startsWith(u"0X"))) return parseHex(text.mid(2));
  if (text.startsWith(u'$')) return parseHex(text.mid(1));
  return parseDecimal(text);
}

}  // namespace kvel
