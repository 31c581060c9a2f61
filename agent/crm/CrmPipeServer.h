#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "agent/crm/CrmFrame.h"

namespace hv {
class SettingsTree;
}

namespace hv::crm {

// Where the console publishes the name of its free pipe instance.
inline constexpr char kPipeKey[] = "Software\\KESTRIX\\Helvora\\Zendesk";
inline constexpr char kPipeValue[] = "pipe";
inline constexpr char kPipeBaseName[] = "HV_CRM";
inline constexpr int kMaxInstances = 10;

// "<folder>/HV_CRM<tick>": the tick count in milliseconds as a signed decimal.
QString MakePipeName(const QString& folder, long tick);

// The client of a connected socket must run as this process's user.
bool PeerIsSameUser(uid_t peer, uid_t self);
// Reads SO_PEERCRED of a connected socket; false (and why) when it cannot or the user differs.
bool CheckPeer(int fd, QString* why);

// The console's CRM pipe: a SOCK_SEQPACKET Unix socket per listening instance, reachable by this
// user only. Each instance runs on a thread of its own; when a client connects, a fresh instance
// starts under a new name and that name is published, so the published name always belongs to a
// free instance. The handler runs on the instance's thread for every valid frame.
class CrmPipeServer {
 public:
  using Handler = std::function<QByteArray(const Frame&)>;
  // folder: where the sockets live (the user's runtime folder); tree: where the name is published.
  CrmPipeServer(QString folder, hv::SettingsTree& tree, Handler handler);
  ~CrmPipeServer();
  CrmPipeServer(const CrmPipeServer&) = delete;
  CrmPipeServer& operator=(const CrmPipeServer&) = delete;

  bool Start();
  // Ends every instance (their clients are disconnected), waits for their threads and removes
  // the published name when it is still ours. A handler that waits must be woken first.
  void Stop();
  bool Running() const { return m_running.load(); }
  QString PublishedName() const;
  int InstanceCount() const;
  // Tests: sockets get these permission bits (default 0600).
  void SetSocketMode(unsigned mode) { m_mode = mode; }

 private:
  struct Instance {
    std::thread thread;
    int listenFd = -1;
    QString name;
    std::atomic<bool> done{false};
  };
  bool StartInstanceLocked();
  void Run(Instance* inst);
  void Serve(int fd, const QString& name);
  void ClientConnected();
  void InstanceEnded(Instance* inst);
  void ReapLocked();

  QString m_folder;
  hv::SettingsTree& m_tree;
  Handler m_handler;
  unsigned m_mode = 0600;
  mutable std::mutex m_lock;
  std::list<std::unique_ptr<Instance>> m_instances;
  std::list<std::unique_ptr<Instance>> m_ended;
  int m_listening = 0;
  QString m_published;
  long m_lastTick = 0;
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_stop{false};
};

}  // namespace hv::crm
