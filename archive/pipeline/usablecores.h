#pragma once

// The cores this process may run on, at least one: its CPU affinity where the system tells it
// (as taskset or a container's CPU set limits it), else every core online. The default number of
// decoding threads: more threads than the cores they may use only take turns.
int usableCores();
