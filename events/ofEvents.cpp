/*
 * Defines the single set of core channels that the program shares.
 */
#include "ofEvents.h"

ofCoreEvents ofEvents;
