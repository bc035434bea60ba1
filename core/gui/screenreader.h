// Whether a screen reader is running, as the desktop's accessibility service reports it. Forms
// read it when they are created to give static texts tab stops and to leave the start focus to
// the screen reader.
#pragma once

#include <QString>

// True when the accessibility service reports an active screen reader: the property
// "ScreenReaderEnabled" of the interface org.a11y.Status on the object /org/a11y/bus of the
// service org.a11y.Bus on the session bus. False when there is no session bus, no such service
// or property, a value that is not a Boolean, or no answer within the time-out.
bool IsScreenReaderActive();

// The bus of the accessibility service: a D-Bus address, or empty text for the session bus (the
// default). Tests point it at a private bus.
void SetScreenReaderBusAddress(const QString &Address);
// How long IsScreenReaderActive waits for an answer, in milliseconds (default 500).
void SetScreenReaderTimeout(int Milliseconds);
