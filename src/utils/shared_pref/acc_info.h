#pragma once

#include "utils/shared_pref/preferences_store.h"
#include "utils/shared_pref/session_keys.h"

// Holder of the preferences store for the account's session keys: role,
// department, name, username, dentalPermissions and opticalPermissions.
class AccInfo {
public:
    // The one store of the program; set by init().
    static PreferencesStore *acc;
    // Opens the store (or takes the one already open) and keeps it.
    static PreferencesStore &init();
};
