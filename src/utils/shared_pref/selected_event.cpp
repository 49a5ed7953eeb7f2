/*
 * Hands out the shared store, which loads its file on first use.
 */
#include "utils/shared_pref/selected_event.h"

PreferencesStore &SelectedEvent::init()
{
    return PreferencesStore::shared();
}
