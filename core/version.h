// The engine's version number and game name, as the banner, the console,
// the end screen and the console backdrop show them ("%4.2f").
#pragma once

#if ENGINE_BVDOS
inline constexpr double kEngineVersion = 2.4;
inline constexpr char kEngineGameName[] = "BrelkVale";
#else
inline constexpr double kEngineVersion = 1.09;
inline constexpr char kEngineGameName[] = "Brelk";
#endif
