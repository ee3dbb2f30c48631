/*
 * Defines the single success value: code NoError with empty text.
 */
#include "ipc/IPCErrorCode.h"

namespace Korvane::IPC {

const IPCErrorCode ipcSuccess;

} // namespace Korvane::IPC
