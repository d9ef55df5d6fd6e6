// The program variant a library is built for (ENGINE_BRDOS, ENGINE_BRDOSGL
// or ENGINE_BVDOS, set by the build), and ENGINE_GL for the program whose
// model data and view are the GL renderer's (brdosgl; the internet client
// loads its models in the software form until its GL renderer is built).
#pragma once

#if defined(ENGINE_BRDOSGL)
#define ENGINE_GL 1
#else
#define ENGINE_GL 0
#endif
