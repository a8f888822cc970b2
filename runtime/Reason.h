// The reason a failed run gives on standard error, in the host's terms: one
// line "srcpage: WHAT: WHY" that names the object that failed and what the
// system said of it, with a hint where one helps. The report on standard
// output stays the program's own.
#pragma once

#include <string>

#include "failure/RunError.h"
#include "platform/PrinterAccount.h"

namespace srcpage::runtime {

/// The reason for a run that ended with error, without its line end.
std::string reasonLine(const failure::RunError& error, const platform::PrinterAccount& printer);

/// What a printer command said on its standard output, ended by a line end,
/// its control bytes shown as the reason line shows them (no answer may
/// command the terminal); empty when there is no command or it said nothing.
std::string printerCommandAnswer(const platform::PrinterAccount& printer);

}  // namespace srcpage::runtime
