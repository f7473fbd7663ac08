#pragma once
// Until the count badge moves into the kit.
#include "review/PanelView.h"
