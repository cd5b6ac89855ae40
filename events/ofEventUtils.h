// The event channel template.
#pragma once

#include <Poco/FIFOEvent.h>

// The base of every channel, named here only: listeners are called synchronously, in the order they were added.
template <class ArgumentsType>
using ofEventBase = Poco::FIFOEvent<ArgumentsType>;

// A channel carrying one kind of argument record. Notify with notify(sender, args);
// listeners get the record by reference for the duration of the notification only.
template <class ArgumentsType>
class ofEvent : public ofEventBase<ArgumentsType> {};
