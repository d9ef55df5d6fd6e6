// View effects and view set-up, and the chase camera.
#pragma once

void V_Startup();
void Chase_RegisterCvars();
