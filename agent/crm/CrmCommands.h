#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

#include "agent/crm/CrmEntries.h"
#include "agent/crm/CrmFrame.h"

namespace hv::crm {

// What the command handler needs of the console; the main window fills it in with the control
// object, tests with fakes. Every member is called on a pipe thread.
struct CrmConsole {
  std::function<bool()> AtWork;               // the main window is at its work step
  std::function<bool()> HasSessionList;
  std::function<int()> SupportTypes;          // ENABLESUPPORTTYPE of the login answer
  std::function<QString()> MobileNumber;      // the standby panel's number; empty when none typed
  std::function<QString()> NewGuid;
  struct Launch {
    bool started = false;
    int retCode = 0;  // the session request's last return code
  };
  // Starts a viewer for the ticket with the help-desk data (run type 0, the given GUID).
  std::function<Launch(const QString& mobile, const QString& guid, const QStringList& crmTokens)> RunViewer;
  std::function<void(int retCode)> ShowServiceError;  // handed to the GUI thread
};

// The CRM data of a RunViewer request: "<data><sep>[*]<prefix>" where the two characters before
// the first "[*]" are the separator. The tokens are the parts of the data split at either
// separator character, empties skipped: e-mail, sub-domain, API token, ticket ID.
struct RunViewerData {
  QString separator;
  QStringList tokens;
};
RunViewerData SplitRunViewerData(const QString& data);

// The environment variable that shortens the wait for the viewer's code (tests).
inline constexpr char kWaitEnv[] = "HV_CRM_WAIT_MS";
inline constexpr int kDefaultWaitMs = 60000;

class CrmCommandHandler {
 public:
  CrmCommandHandler(CrmConsole console, CrmEntries& entries);
  // One valid frame in, the answer (ANSI) out. Unknown commands answer an empty text.
  QByteArray Handle(const Frame& frame);
  void SetWaitMs(int ms) { m_waitMs = ms; }

 private:
  QByteArray GetStatus(const QString& ticket);
  QByteArray GetReadyType();
  QByteArray RunViewer(const QString& data);

  CrmConsole m_console;
  CrmEntries& m_entries;
  int m_waitMs = kDefaultWaitMs;
};

}  // namespace hv::crm
