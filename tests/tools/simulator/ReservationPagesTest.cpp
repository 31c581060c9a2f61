// hvsim's reservation pages: the list filtered by its dates, the detail and the status change of a
// configured reservation, and the media files behind the agent's token.
#include "tests/tools/simulator/HvsimProcess.h"

#include <QDate>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

// Unlike a plain lazy match, DotMatchesEverythingOption lets a tag's value span line breaks. Only
// the first occurrence of the tag is returned.
QString Tag(const QByteArray& body, const char* tag) {
  const QRegularExpression re(S("<%1>(.*?)</%1>").arg(S(tag)), QRegularExpression::DotMatchesEverythingOption);
  return re.match(QString::fromUtf8(body)).captured(1);
}

TEST(ReservationPages, ListByDatesDetailStatusAndMediaFiles) {
  HvsimProcess sim;
  ASSERT_TRUE(sim.Ok());
  // The two reservations are a week apart, and only A1 has a media file. The configured room is
  // what the status page must answer.
  sim.Config(R"({"reservations":[{"id":"A1","name":"Ann","type":4,"date":"2026-03-02 10:00",
                 "media":[{"name":"p1.jpg","fileType":0}]},
                {"id":"A2","name":"Bob","type":2,"date":"2026-03-09 10:00"}],
                 "reservation_room_id":"ROOM-7"})");
  const QByteArray token = Tag(sim.Call("POST", S("/AuthWeb/agent/external_user_login"), "externalUserId=ext").body,
                               "ENCURID").toUtf8();
  // Posts the list page with a `yyyyMMdd` date range and the token in `encurid`.
  const auto list = [&](const char* from, const char* to) {
    return sim.Call("POST", S("/AuthWeb/ReservationList.aspx"),
                    "encurid=" + token + "&fromDt=" + from + "&toDt=" + to + "&page=0&pageSize=0").body;
  };
  QByteArray a = list("20260301", "20260302");  // the last day counts
  EXPECT_EQ(Tag(a, "FULLLISTSIZE"), S("1"));
  EXPECT_EQ(Tag(a, "reservationId"), S("A1"));
  // This range covers only the later reservation, A2.
  EXPECT_EQ(Tag(list("20260303", "20260310"), "reservationId"), S("A2"));
  // A range whose start lies after its end matches nothing, rather than being swapped.
  EXPECT_EQ(Tag(list("20260310", "20260301"), "FULLLISTSIZE"), S("0"));

  a = sim.Call("POST", S("/AuthWeb/ReservationView.aspx"), "encurid=" + token + "&reservationId=A1").body;
  EXPECT_EQ(Tag(a, "RETCODE"), S("100"));
  EXPECT_EQ(Tag(a, "clientName"), S("Ann"));
  // An id that is not configured answers RETCODE 113 instead of 100.
  EXPECT_EQ(Tag(sim.Call("POST", S("/AuthWeb/ReservationView.aspx"), "encurid=" + token + "&reservationId=ZZ").body,
                "RETCODE"),
            S("113"));
  a = sim.Call("POST", S("/AuthWeb/ReservationStatus.aspx"), "encurid=" + token + "&reservationId=A2&status=4").body;
  EXPECT_EQ(Tag(a, "roomId"), S("ROOM-7"));

  const QString query = S("?agentId=") + QString::fromUtf8(token) + S("&supportRequestType=2");
  // The `.png` suffix asks for a PNG, checked by its signature bytes. The plain file name gives a
  // larger body, and leaving out the token or naming an unknown file gives 403 or 404.
  HvsimProcess::Reply r = sim.Get(S("/AuthWeb/media/A1/p1.jpg.png") + query);
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body.startsWith("\x89PNG"));
  EXPECT_GT(sim.Get(S("/AuthWeb/media/A1/p1.jpg") + query).body.size(), r.body.size());  // the full size
  EXPECT_EQ(sim.Get(S("/AuthWeb/media/A1/p1.jpg.png")).status, 403);                    // no token
  EXPECT_EQ(sim.Get(S("/AuthWeb/media/A1/other.png") + query).status, 404);
}

}  // namespace
