// The program-wide channels behind the print statements, for the code of
// this folder and its tests.
#pragma once

#include "output/ConsoleScreen.h"
#include "output/OutputChannel.h"
#include "output/PrinterChannel.h"

namespace srcpage::output {

ConsoleScreen& consoleScreen();
PrinterChannel& printerChannel();
/// The screen, or the printer from selectPrinter() to the end of that statement.
OutputChannel& currentChannel();

// The objects behind those, reached directly by the print statements' inline steps.
namespace detail {
extern ConsoleScreen theScreen;
extern PrinterChannel thePrinter;
extern OutputChannel* current;
}  // namespace detail

}  // namespace srcpage::output
