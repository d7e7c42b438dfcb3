export const CONNECTION_ERROR = '¡Error de conexión! Verifica la plataforma seleccionada y el código de acceso.';
export const PROMPT_LABEL = '-- Seleccionar --';
export const LOGO_SRC = '/assets/img-9Ymwheu6.png';
