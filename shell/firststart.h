#pragma once
// The first start of an installed program for a user: the data folder, its
// soft.ini and a new database with the preset types (common/datafolder.h).

#include <QString>

// Does nothing for a portable run directory, whose database the set-up
// script makes. Never touches an existing database. On failure returns false
// and says why in `error`.
bool PrepareUserData(QString* error);
