// Whatever a test process leaves — scratch folders, tmux servers and the
// processes in their panes — is taken away once it ends, also when it is
// killed (ctest's time limit): a guard outside the process's own tree waits
// on a pipe that only the test process holds.
#pragma once

#include <filesystem>

namespace srcpage::testsupport {

/// The folder under the system's temporary directory that holds every
/// scratch folder of this process; made, and the guard started, at the
/// first call. The guard removes it, and ends each tmux server found in it
/// (a tmux.socket in one of its folders) with every session its panes led
/// (the pids in a "panes" file beside the socket).
const std::filesystem::path& leftoversRoot();

/// Ends the tmux server of one folder under the root, and the sessions of
/// its panes, now: what the guard does for every such folder at the end.
void endTmuxIn(const std::filesystem::path& folder);

}  // namespace srcpage::testsupport
