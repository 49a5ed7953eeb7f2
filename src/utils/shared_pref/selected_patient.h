#pragma once

#include "utils/shared_pref/preferences_store.h"
#include "utils/shared_pref/session_keys.h"

// Holder of the preferences store for the session key pxID: the patient the
// record viewer opens.
class SelectedPatient {
public:
    // The one store of the program; set by init().
    static PreferencesStore *selected;
    // Opens the store (or takes the one already open) and keeps it.
    static PreferencesStore &init();
};
