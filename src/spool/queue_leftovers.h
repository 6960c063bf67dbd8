// What a killed run leaves in the KA9Q queue.
#pragma once

// Under the run lock: removes this program's unfinished temporary files and
// stale job locks in the queue, an empty ".txt" or ".wrk" beside such a lock
// (a name a killed placement had taken), and every ".wrk" file that has
// neither its ".txt" nor a ".lck" beside it (a run killed between the
// deletes of a job's two files).
void ClearQueueLeftovers();
