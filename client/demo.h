// Demos: recording and playing back the server messages.
#pragma once

// The next demo record into net_message: 0 none yet, 1 a message, -1 error.
int CL_ReadDemoMessage();
// Appends the message in net_message to the demo being recorded.
void CL_AppendDemoMessage();
void CL_EndDemoPlayback();
// The commands record, stop, playdemo and timedemo.
void CL_Record_f();
void CL_Stop_f();
void CL_PlayDemo_f();
void CL_TimeDemo_f();
