#pragma once
#include "app/Neighbours.h"

#include <memory>

// The delegate's part for the piece of the program that does not exist yet: a popover that
// shows nothing.
std::unique_ptr<PopoverHost> makeStandInPopover();
