// The program variant a library is built for (ENGINE_BRDOS, ENGINE_BRDOSGL
// or ENGINE_BVDOS, set by the build), and ENGINE_GL for the programs whose
// model data, view and screen are the GL renderer's (brdosgl and the
// internet client).
#pragma once

#if defined(ENGINE_BRDOSGL) || defined(ENGINE_BVDOS)
#define ENGINE_GL 1
#else
#define ENGINE_GL 0
#endif
