#include "engines/registry.h"

#include <utility>

#include "platform/message_box.h"

bool AddEngine(EngineRegistry& registry, EngineEntry entry) {
  for (const EngineEntry& installed : registry.entries) {
    if (installed.name == entry.name) {
      ShowMessage("Already defined engine", installed.name);
      return false;
    }
  }
  registry.entries.push_front(std::move(entry));
  return true;
}

void DeleteEngine(EngineRegistry& registry, const std::string& name) {
  if (registry.entries.empty()) return;
  for (auto it = registry.entries.begin(); it != registry.entries.end(); ++it) {
    if (it->name == name) {
      registry.entries.erase(it);
      return;
    }
  }
  ShowMessage("Internal error. DeleteEngine()", "Message");
}

const EngineEntry* GetEngine(const EngineRegistry& registry, const std::string& name) {
  for (const EngineEntry& installed : registry.entries)
    if (installed.name == name) return &installed;
  ShowMessage("Internal error. GetEngine()", "Message");
  return nullptr;
}
