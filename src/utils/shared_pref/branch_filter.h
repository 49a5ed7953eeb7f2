#pragma once

#include "utils/shared_pref/preferences_store.h"
#include "utils/shared_pref/session_keys.h"

// Holder of the preferences store for the session key bFilter: the branch
// a day list opens on.
class BranchFilter {
public:
    // The one store of the program; set by init().
    static PreferencesStore *bFilter;
    // Opens the store (or takes the one already open) and keeps it.
    static PreferencesStore &init();
};
