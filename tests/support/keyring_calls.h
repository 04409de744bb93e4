#pragma once

#include "ground/password_keeper.h"

#include <QString>

// A keeper's answers, waited for: for tests that set up or check what a keyring holds.
PasswordKeeper::Read readNow(PasswordKeeper &keeper, QString *password);
bool writeNow(PasswordKeeper &keeper, const QString &password);
bool removeNow(PasswordKeeper &keeper);
