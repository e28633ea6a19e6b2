#pragma once

// Worker threads give way to the GUI thread: a thread that calls this runs at a lower priority (nice
// +10 on Linux) from then on, so that on a busy machine the GUI thread gets a core first when it has
// work, while the workers still get every core nobody else wants. Only the calling thread changes;
// calling it again changes nothing. Without per-thread priorities it does nothing.
void yieldToGuiThread();

// The niceness the calling thread runs at (0 where it cannot be read).
int currentThreadNiceness();
