#pragma once
// The first start of an installed program for a user: the data folder, its
// soft.ini and a new database with the preset types (common/datafolder.h).

#include <QString>

// A portable run directory's database is the set-up script's to make
// (vornlex-db create): there, and at every later start, what the data folder
// holds is only narrowed to the user alone. Never touches an existing
// database. On failure returns false and says why in `error`.
bool PrepareUserData(QString* error);
