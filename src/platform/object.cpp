#include "platform/object.h"

#include "platform/application.h"

const TResponseEntry* TResponseTable::Find(unsigned message, unsigned id) const {
  for (const TResponseTable* table = this; table; table = table->Base)
    for (const TResponseEntry& entry : table->Entries)
      if (entry.Message == message && (message != WM_COMMAND || entry.Id == id)) return &entry;
  return nullptr;
}

TWindowsObject::TWindowsObject(TWindowsObject* parent, std::string title)
    : parent_(parent), title_(std::move(title)) {}

TWindowsObject::~TWindowsObject() = default;

const TResponseTable& TWindowsObject::Responses() {
  static const TResponseTable table{nullptr, {}};
  return table;
}

bool TWindowsObject::Dispatch(TMessage& msg) {
  const TResponseEntry* entry = GetResponseTable().Find(msg.Message, msg.WParam);
  if (!entry) return false;
  // A command that lets events through must not be re-entered or have its
  // window changed under it: while busy, commands and mouse messages are
  // refused (taken, and dropped).
  if (busy_ > 0 && msg.Message != WM_SIZE) {
    // Refused commands are not ignored silently: the frame's status line says why.
    if (msg.Message == WM_COMMAND && Application) Application->CommandRefused(*this, runningCommand_, msg.WParam);
    return true;
  }
  struct BusyMark {
    int& depth;
    explicit BusyMark(int& d) : depth(d) { ++depth; }
    ~BusyMark() { --depth; }
  };
  {
    BusyMark busy(busy_);
    const unsigned outer = runningCommand_;
    if (msg.Message == WM_COMMAND) runningCommand_ = msg.WParam;
    entry->Handler(*this, msg);
    runningCommand_ = outer;
  }
  if (deleteWhenIdle_ && busy_ == 0) delete this;
  return true;
}

bool TWindowsObject::RouteCommand(unsigned id) {
  for (TWindowsObject* target = this; target; target = target->Parent()) {
    TMessage msg{WM_COMMAND, id};
    if (target->Dispatch(msg)) return true;
  }
  return false;
}

void TWindowsObject::CloseWindow() {
  if (!IsBusy() && CanClose()) delete this;
}

void TWindowsObject::SetCaption(const std::string& caption) { title_ = caption; }
