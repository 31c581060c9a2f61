#include "common/TextFormat.h"

#include <gtest/gtest.h>

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

// Language texts are formats written by translators: every shape of a stray, missing or
// unknown placeholder must show as text around the values the program has.
TEST(TextFormat, FillsConversionsInOrderAndShowsTheRestAsItStands) {
  struct Case { const char* format; QStringList values; const char* expected; };
  const Case cases[] = {
      {"Try again in %d min %d s.", {S("4"), S("30")}, "Try again in 4 min 30 s."},
      {"[Error Code : C - %d]", {S("12029")}, "[Error Code : C - 12029]"},
      {"%s asks you to join a %s session.", {S("Kim"), S("chat")}, "Kim asks you to join a chat session."},
      {"%ld %5.2f %-3u %lls", {S("a"), S("b"), S("c"), S("d")}, "a b c d"},
      {"Locked %s %d %n %s", {S("4"), S("30")}, "Locked 4 30 %n %s"},  // more conversions than values
      {"No value here", {S("4")}, "No value here"},                     // a value with no place
      {"100%% done %d", {S("7")}, "100% done 7"},
      {"%", {S("1")}, "%"},                                              // cut at the end
      {"%1 and %y and %", {S("1")}, "%1 and %y and %"},                   // not printf conversions
      {"%s", {S("%d %s")}, "%d %s"},                                     // values are never re-read
  };
  for (const Case& c : cases) EXPECT_EQ(hv::FormatText(S(c.format), c.values), S(c.expected)) << c.format;
}

}  // namespace
