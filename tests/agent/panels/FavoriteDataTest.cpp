// The favorites page's pure rules: the kinds an agent is offered, the rows read from a list
// answer, the size text, the upload checks and the text the chat program reads.
#include "agent/panels/FavoriteData.h"
#include "agent/panels/FavoriteWeb.h"

#include <gtest/gtest.h>

using namespace hv::favorites;

namespace {
// Converts a UTF-8 literal to QString, so non-ASCII text in a case reaches the code under test
// unchanged.
QString S(const char* s) { return QString::fromUtf8(s); }
}  // namespace

// Each case holds a bit value and four flags in the order the Permissions aggregate takes them,
// and the exact ordered kind list OfferedKinds must return. Across the cases, a zero or negative
// bit value gives no kinds whatever the flags say. A second field of 0 drops kind 3, and -1 hands
// that choice to the third field. A fourth field of 0 drops kind 4, and a last field of 0 drops
// kinds 0 to 2, as the camera-only case shows.
TEST(FavoriteData, OfferedKindsFollowTheBitsAndTheSupportFlags) {
  struct Case {
    const char* what;
    Permissions p;
    QList<int> kinds;
  };
  const Case cases[] = {
      {"all bits, all flags", {122, 1, 0, 1, 1}, {0, 1, 2, 3, 4}},
      {"zero empties the list", {0, 1, 1, 1, 1}, {}},
      {"negative empties the list", {-1, 1, 1, 1, 1}, {}},
      {"no mobile flag: no mobile messages", {122, 0, 1, 1, 1}, {0, 1, 2, 4}},
      {"REMOTEMOBILE absent: the mobile number flag decides", {122, -1, 1, 1, 1}, {0, 1, 2, 3, 4}},
      {"REMOTEMOBILE absent, no mobile number support", {122, -1, 0, 1, 1}, {0, 1, 2, 4}},
      {"no camera: no video messages", {122, 1, 0, 0, 1}, {0, 1, 2, 3}},
      {"camera only: the video messages alone", {122, 0, 0, 1, 0}, {4}},
      {"bits 1 and 2: PC messages only", {3, 1, 0, 1, 1}, {2}},
      {"address and file bits", {8 | 16, 1, 0, 1, 1}, {0, 1}},
  };
  // The case label is streamed into the failure message, so a mismatch names the row that failed.
  for (const Case& c : cases) EXPECT_EQ(OfferedKinds(c.p), c.kinds) << c.what;
}

TEST(FavoriteData, ListsStopAtTheFirstItemWithAMissingKey) {
  // Items numbered 0, 1 and 3 in one object: only the first two are listed.
  ListAnswer a = ReadList(KindUrl, S(R"({"retcode":"100","favorites":{"name0":"A","url0":"http://a/","id0":"7",
      "editEnabled0":1,"name1":"B","url1":"http://b/","name3":"D","url3":"http://d/"}})"));
  // The retcode comes as the string "100" here and as the number 100 in the array case below; the
  // items being listed shows that both forms are accepted.
  ASSERT_TRUE(a.parsed);
  EXPECT_FALSE(a.refused);
  ASSERT_EQ(a.items.size(), 2);
  // Keys carry the item's index as a suffix (name0, url0, id0). Index 2 is missing, so name3 and
  // url3 are never read even though both are present.
  EXPECT_EQ(a.items[0].id, S("7"));
  EXPECT_EQ(a.items[0].editEnabled, 1);
  EXPECT_EQ(a.items[1].editEnabled, 0);  // absent
  EXPECT_EQ(a.items[1].id, S(""));

  // The array form: an item without its second key ends the list; ids fall back to fileId.
  a = ReadList(KindFile, S(R"({"retcode":100,"favoriteFiles":[{"fileName":"a.png","fileSize":999,"id":"","fileId":"F9"},
      {"fileName":"b.zip","fileSize":"5","id":"X"},{"fileName":"c.zip"},{"fileName":"d.zip","fileSize":"1"}]})"));
  // The third element has a fileName but no fileSize, which ends the list, so the fourth is
  // dropped although it is complete. The first item's numeric fileSize 999 is read back as the
  // text "999", and its empty id gives way to fileId.
  ASSERT_EQ(a.items.size(), 2);
  EXPECT_EQ(a.items[0].id, S("F9"));
  EXPECT_EQ(a.items[0].second, S("999"));
  EXPECT_EQ(a.items[1].id, S("X"));

  // Markup and entities are text, never interpreted.
  a = ReadList(KindPcMessage, S(R"({"shortMessages":[{"shortcutKey":"1","message":"<b>Hi</b> &amp; bye"}]})"));
  ASSERT_EQ(a.items.size(), 1);
  EXPECT_EQ(a.items[0].second, S("<b>Hi</b> &amp; bye"));
}

// Every answer holds a well-formed favorites item, so an empty list shows that the answer as a
// whole was rejected. A retcode other than 100, an empty one, or one nested under ROOT all count
// as refused. Text that is not a JSON object is not parsed at all. A favorites value that is a
// plain string parses but lists nothing and is not refused.
TEST(FavoriteData, RefusedAndBrokenAnswersListNothing) {
  struct Case {
    const char* answer;
    bool parsed, refused;
  };
  const Case cases[] = {
      {R"({"retcode":"9999","favorites":[{"name":"A","url":"u"}]})", true, true},
      {R"({"retcode":"","favorites":[{"name":"A","url":"u"}]})", true, true},
      {R"({"ROOT":{"retcode":"9999"},"favorites":[{"name":"A","url":"u"}]})", true, true},
      {R"(<RETCODE>100</RETCODE>)", false, false},
      {R"([1,2])", false, false},
      {R"({"favorites":"nonsense"})", true, false},
  };
  for (const Case& c : cases) {
    const ListAnswer a = ReadList(KindUrl, S(c.answer));
    EXPECT_EQ(a.parsed, c.parsed) << c.answer;
    EXPECT_EQ(a.refused, c.refused) << c.answer;
    EXPECT_TRUE(a.items.isEmpty()) << c.answer;
  }
}

// Digits are grouped in threes from the right with commas, and "byte" is appended with no space.
// For 1234567 the groups are 1, 234 and 567.
TEST(FavoriteData, FileSizeTextGroupsThousands) {
  EXPECT_EQ(FileSizeText(S("999")), S("999byte"));
  EXPECT_EQ(FileSizeText(S("1000")), S("1,000byte"));
  EXPECT_EQ(FileSizeText(S("1234567")), S("1,234,567byte"));
  EXPECT_EQ(FileSizeText(S("0")), S("0byte"));
  EXPECT_EQ(FileSizeText(S("n/a")), S("n/a"));  // not a number: as sent
}

TEST(FavoriteData, UploadChecks) {
  // 10 << 20 is 10 × 1,048,576 = 10,485,760 bytes, which LimitMiB at the end turns back into 10.
  constexpr qint64 kTen = 10 << 20;
  struct Case {
    const char* name;
    qint64 size, limit;
    UploadCheck want;
  };
  // The extension test ignores case and looks only at the last suffix, so PHOTO.JPG passes and
  // archive.zip.exe is refused. A size equal to the limit passes, and one byte more fails.
  const Case cases[] = {
      {"PHOTO.JPG", 100, kTen, UploadCheck::Ok},
      {"a.gif", 100, kTen, UploadCheck::Ok},
      {"a.png", kTen, kTen, UploadCheck::Ok},
      {"a.zip", kTen + 1, kTen, UploadCheck::TooLarge},
      {"photo.bmp", 100, kTen, UploadCheck::UnsupportedType},
      {"archive.zip.exe", 100, kTen, UploadCheck::UnsupportedType},
      {"noextension", 100, kTen, UploadCheck::UnsupportedType},
      {"photo.bmp", 100, 0, UploadCheck::UnsupportedType},  // the type is checked first
      {"a.png", 100, 0, UploadCheck::NotAllowed},
      {"a.png", qint64(5) << 30, 1, UploadCheck::Ok},  // 1: no limit at all
      {"a.png", qint64(3) << 30, qint64(4) << 30, UploadCheck::TooLarge},  // beyond 32 bits
  };
  // The limit is streamed along with the name because some cases share a name.
  for (const Case& c : cases) EXPECT_EQ(CheckUpload(S(c.name), c.size, c.limit), c.want) << c.name << " " << c.limit;
  EXPECT_EQ(LimitMiB(kTen), 10);
}

TEST(FavoriteData, SaveBodiesEncodeEveryValue) {
  // Values are form-encoded with lowercase hex: & becomes %26, + becomes %2b, = becomes %3d and %
  // becomes %25, while : / ? stay as they are. A null id leaves the id field out entirely.
  EXPECT_EQ(SaveBody(KindUrl, S("tok"), QString(), S("A&B+C"), S("http://x/?a=1%2")),
            S("agentId=tok&name=A%26B%2bC&url=http://x/?a%3d1%252"));
  // A given id goes between agentId and name and is encoded like the rest, and a space becomes +.
  EXPECT_EQ(SaveBody(KindUrl, S("tok"), S("F&1"), S("n m"), S("u")), S("agentId=tok&id=F%261&name=n+m&url=u"));
  // Short messages: the device type of the kind and the shortcut key's last character.
  EXPECT_EQ(SaveBody(KindMobileMessage, S("tok"), QString(), S("Alt+3"), S("x=y")),
            S("agentId=tok&deviceType=MO&shortCutNumber=3&message=x%3dy"));
  // The camera kind sends VP where the mobile kind sends MO. A one-character key like "5" is its
  // own last character.
  EXPECT_EQ(SaveBody(KindCamMessage, S("tok"), QString(), S("5"), S("ok")),
            S("agentId=tok&deviceType=VP&shortCutNumber=5&message=ok"));
}

TEST(FavoriteData, FieldChecks) {
  // Each of %, & and + is refused, while an address with :, /, ?, = and # passes; IsBlank also
  // treats tabs as blank.
  for (const char* bad : {"50%", "a&b", "c+d"}) EXPECT_TRUE(HasRefusedCharacter(S(bad))) << bad;
  EXPECT_FALSE(HasRefusedCharacter(S("http://x/?a=1#b")));
  EXPECT_TRUE(IsBlank(S(" \t ")));
  EXPECT_FALSE(IsBlank(S(" a ")));
}

TEST(FavoriteData, ChatValueJoinsItemsAndKeepsThemOnOneLine) {
  EXPECT_EQ(ChatShortcutValue({{S("1"), S("Hello"), {}, 0}, {S("2"), S("Bye"), {}, 0}}), S("1/*/Hello/;/2/*/Bye/;/"));
  // CR and LF each become one space, so "\r\n" gives two spaces and the text "[Other]" stays on
  // the item's line instead of starting one of its own.
  EXPECT_EQ(ChatShortcutValue({{S("1"), S("a\r\n[Other]\nKey=1"), {}, 0}}), S("1/*/a  [Other] Key=1/;/"));
  EXPECT_EQ(ChatShortcutValue({}), QString());
}

TEST(FavoriteData, AnswerCodeReadsTagsAndJson) {
  // The code is read from a RETCODE tag or from a JSON retcode key in either case, given as a
  // string or as a number. Text that has neither reads as 0.
  EXPECT_EQ(AnswerCode(S("<RETCODE>100</RETCODE>")), 100);
  EXPECT_EQ(AnswerCode(S(R"({"retcode":"9999"})")), 9999);
  EXPECT_EQ(AnswerCode(S(R"({"RETCODE":100})")), 100);
  EXPECT_EQ(AnswerCode(S("OK")), 0);
}
