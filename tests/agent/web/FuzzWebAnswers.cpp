// libFuzzer target: the panels' answers over arbitrary bytes: the record reader of list answers
// and the JSON answer path of the query object (parse, then member texts).
#include "agent/web/WebQuery.h"

#include "common/TagReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const QStringList tags{QStringLiteral("guid"), QStringLiteral("name"), QStringLiteral("A")};
  hv::TagRecordReader reader(text, tags);
  QStringList record;
  qsizetype records = 0;
  while (reader.Next(record)) {
    // Every record has one slot per tag, each a piece of the text; there are never more
    // records than opening tags.
    if (record.size() != tags.size()) __builtin_trap();
    for (const QString& v : record)
      if (!text.contains(v)) __builtin_trap();
    if (++records > text.count(QLatin1Char('<'))) __builtin_trap();
  }
  if (reader.Next(record) || !record.isEmpty()) __builtin_trap();  // stays finished

  const Json::Value value = WebQuery::ParseAnswer(text);
  for (const char* member : {"retcode", "url", "name", "list", ""}) {
    const QString got = WebQuery::MemberText(value, QString::fromLatin1(member));
    if (!value.isObject() && !got.isEmpty()) __builtin_trap();
  }
  return 0;
}
