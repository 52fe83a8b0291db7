// The editor's user-interface callback, handed to KvQueueRenderFrame by the
// main loop: picks this frame's screen and draws its windows in a fixed order.
//
// Public operations:
//   drawEditorFrame()   one frame of the editor; draws nothing itself
#pragma once

void drawEditorFrame();
