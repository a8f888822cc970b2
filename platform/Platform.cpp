#include "platform/Platform.h"

namespace srcpage::platform {

namespace {
Platform* current = nullptr;
}

Platform& os() { return *current; }

void setPlatform(Platform& platform) { current = &platform; }

}  // namespace srcpage::platform
