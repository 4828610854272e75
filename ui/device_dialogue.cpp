/*
 * Ties the receive path, the commands and the job worker to one shared receive state and queue,
 * and gives the port one locked write and one teardown order.
 */
#include "ui/device_dialogue.h"

#include <utility>

DeviceDialogue::DeviceDialogue(DialogueHost& host, WorkerClock* clock,
                               DeviceCommands::LocalTime localTime)
    : table_(MakeTerminalParameterTable()),
      path_(receive_, queue_, host),
      commands_(receive_, queue_, host, std::move(localTime)),
      worker_(receive_, queue_, host, table_,
              clock != nullptr ? *clock : static_cast<WorkerClock&>(steadyClock_)) {}

int DeviceDialogue::AwaitedKind() {
    std::lock_guard lock(receive_.rxLock);
    return receive_.awaitedKind;
}

bool DeviceDialogue::Write(std::string_view bytes, const std::function<void()>& beforeWrite) {
    std::lock_guard lock(writeLock_);
    if (!port_.IsOpen()) {
        return false;
    }
    if (beforeWrite) {
        beforeWrite();
    }
    // A short count compares unequal, so a command sent only in part is reported as false, like
    // one the port refused.
    return static_cast<std::size_t>(port_.Write(bytes.data(), bytes.size())) == bytes.size();
}

void DeviceDialogue::Shutdown() {
    path_.Shutdown();
    worker_.Stop();
    port_.Close();
    queue_.ClearJobs();
}
