// The current page's content. Areas whose pages are not built yet show their frame (the header) only.
export function PageArea(_props: { page: string }) {
  return null;
}
