// Shows the notification pop-up with a customer request, a session share request and a session
// transfer request, texts from the staged language file. Answers are printed, and the answered
// notice is deleted, as the console does.
//
//   hv_notify_demo [--activate] [--many N] [--quit-after MS] [--timeout MS] [--language 1]
#include "resources/HVRes.h"
#include "skin/NotifyPopup.h"
#include "skin/Skin.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {
// Gives the number after the first occurrence of name; a non-number gives 0 through atoi, and a
// name in last position has no value, so fallback is returned.
int Arg(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (qstrcmp(argv[i], name) == 0) return atoi(argv[i + 1]);
  return fallback;
}
// True when name appears anywhere among the arguments, in last position too.
bool Flag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (qstrcmp(argv[i], name) == 0) return true;
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  HVRes& res = AfxRes();
  res.SelectLanguage(Arg(argc, argv, "--language", 1));
  skin::ApplyStyle(app, res.GetFontName());
  const auto lookup = [&res](const QString& key) { return res.LoadStringW(key); };
  // The texts are set once for the popup class before any popup is made; the same lookup also
  // fills each notice built below.
  CNotifyPopup::SetTexts(CNotifyTexts::FromKeys(lookup));

  CNotifyPopup popup;
  popup.SetNotifySound(!Flag(argc, argv, "--quiet"));
  // Each click prints the notice's number and the button, then removes that notice from the popup
  // by its number.
  QObject::connect(&popup, &CNotifyPopup::clicked, [&popup](CNotifyData* d, int button) {
    const int number = d->number;
    std::printf("answer %d button %d\n", number, button);
    std::fflush(stdout);
    popup.DeleteItem(number);
  });
  QObject::connect(&popup, &CNotifyPopup::waitingCountChanged, [](int n) {
    std::printf("waiting %d\n", n);
    std::fflush(stdout);
  });
  // Closing the popup ends the program, so without --quit-after the demo runs until the popup is
  // closed.
  QObject::connect(&popup, &CNotifyPopup::closed, &app, &QApplication::quit);

  const int timeout = Arg(argc, argv, "--timeout", CNotifyData::kDefaultDisplayTimeMs);
  // Numbers run up from 1 across all notices: with --many 2 the filler notices get 1 and 2, then
  // the transfer 3, the share 4 and the customer 5.
  int number = 0;
  const int many = Arg(argc, argv, "--many", 0);
  for (int i = 0; i < many; ++i) {
    ++number;
    auto d = MakeCustomerNotice(number, QStringLiteral("Customer %1").arg(number), lookup);
    d->displayTime = timeout;
    // release() gives up this side's ownership before the raw pointer is handed to Show.
    popup.Show(d.release(), 1);
  }
  auto transfer = MakeTransferNotice(++number, 3, QStringLiteral("agent.park"), QString(), lookup);
  auto share = MakeShareNotice(++number, 2, QString(), QStringLiteral("Lee Jiwon"), lookup);
  auto customer = MakeCustomerNotice(++number, QStringLiteral("Kim Minsu (Hanbit Logistics)"), lookup);
  for (auto* d : {transfer.get(), share.get(), customer.get()}) d->displayTime = timeout;
  popup.Show(transfer.release(), 1);
  popup.Show(share.release(), 1);
  popup.Show(customer.release(), 1);
  // Activate runs 200 ms after the event loop starts, once all notices have been queued.
  if (Flag(argc, argv, "--activate")) QTimer::singleShot(200, &popup, &CNotifyPopup::Activate);
  const int quitAfter = Arg(argc, argv, "--quit-after", 0);
  // Zero or a negative value leaves the demo running until the popup closes.
  if (quitAfter > 0) QTimer::singleShot(quitAfter, &app, &QApplication::quit);
  return app.exec();
}
