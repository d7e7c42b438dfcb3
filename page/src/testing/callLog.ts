/** Ordered record of keep-awake calls and LMS posts, to check their interleaving. */
export const events: string[] = [];
