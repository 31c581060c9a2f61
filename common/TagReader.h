#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The service's tag answer format: each value stands between "<NAME>" and "</NAME>". These
// readers only search and copy what is there; nothing they allocate is sized by the answer's
// own claims, so a broken or hostile answer costs at most a copy of itself.
namespace hv {

// The text between the first occurrence of open and the first occurrence of close after it.
// False (value cleared) when either is missing.
bool GetTagStr(QStringView text, QStringView open, QStringView close, QString& value);

// The value of tag in text; empty when the text or the name is empty or the tag is absent.
QString GetTag(QStringView text, QStringView tag);

// Appends every value of tag, in order. The closing tag is looked up from the same position as
// the opening one (not after it), as the service's own reader does; a missing closing tag ends
// the walk with the values found so far.
void GetTagArray(QStringView text, QStringView tag, QStringList& list);

// Reads a list answer record by record. A list answer repeats a group of tags once per item
// ("<guid>..</guid><clientName>..</clientName><guid>.."), with nothing around a record. A
// record ends where one of its tags comes again, so an item that lacks a tag gets an empty
// value for it and the items after it stay whole (reading each tag's values into its own
// array would shift every later value of that tag to the wrong item). Values are taken from
// the first of the tags' opening tags to the next closing tag of the same name; a missing
// closing tag ends the walk after the records already read.
class TagRecordReader {
 public:
  TagRecordReader(QStringView text, const QStringList& tags);
  // The next record's values in the order of the tags given; false after the last record.
  bool Next(QStringList& values);

 private:
  // Position of the next opening tag i at or after m_pos (-1: no more).
  qsizetype NextOpen(qsizetype i);

  QStringView m_text;
  QStringList m_open, m_close;
  QList<qsizetype> m_next;  // cached positions, -2 = not yet looked up
  qsizetype m_pos = 0;
  bool m_done = false;
};

// Integer by the leading-digits rule: optional spaces, an optional sign, then digits; no digits
// gives 0, values beyond int range are clamped.
int ToIntLeading(QStringView text);

// The pieces of text between separators, in order (empty pieces kept).
QStringList SplitString(const QString& text, QChar separator);

// Undoes the service's entities, each over the whole text in this order: "&#xD;" (a carriage
// return, "\r"), "&quot;", "&apos;", "&amp;", "&lt;", "&gt;". The service escapes some values
// twice over, so "&amp;lt;" ends as "<". Anything else after "&" stays as it came.
QString DecodeEntities(QStringView text);
// The same, with every line break ("\r\n", "\r", "\n") made one "\n".
QString DecodeEntitiesToLines(QStringView text);

}  // namespace hv
