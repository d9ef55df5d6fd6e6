// The engine's version number, as the console, the end screen and the
// console backdrop show it ("%4.2f").
#pragma once

inline constexpr double kEngineVersion = 1.09;
