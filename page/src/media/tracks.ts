/** Ends every track of `stream`, which releases the device once no other stream holds it. */
export function stopTracks(stream: MediaStream | null | undefined): void {
  stream?.getTracks().forEach((track) => track.stop());
}
