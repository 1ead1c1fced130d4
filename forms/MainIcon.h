#pragma once

#include <QIcon>

// The application's icon, the resource stored as MAINICON: a sheet ruled as
// a table, its title row blue and its generator column yellow, in 32 x 32
// and 16 x 16, 16 colours on a transparent ground.
QIcon MainIcon();
