#pragma once

#include "utils/shared_pref/preferences_store.h"

// Opens the preferences store at start-up alongside the other holders; it
// keeps no reference of its own.
class SelectedEvent {
public:
    static PreferencesStore &init();
};
